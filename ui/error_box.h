// The application's standard error box, where every failure a user must see ends up.
#pragma once

#include <QString>

class QWidget;

namespace zentrova {

// The caption of the error box and the name the program goes by.
inline constexpr const char* Application_Title = "Zentrova";

// The text the box shows: the failure's own text with a full stop added unless it ends in one.
QString Error_Box_Text(const QString& failure_text);

// Shows the error box (caption "Zentrova", error icon, OK) modally; returns when it is closed.
void Show_Error_Box(QWidget* parent, const QString& failure_text);

// The text of the exception now being handled (what() of a std::exception, else a general
// text); call it only inside a catch block.
QString Current_Failure_Text();

// Shows the error box for the exception now being handled; call it only inside a catch block.
void Show_Current_Failure(QWidget* parent) noexcept;

} // namespace zentrova
