// The error box and the application's last-resort handler.
#include "error_box.h"
#include "gui_test_main.h"
#include "modal_script.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using zentrova::test::TModal_Script;

namespace {

// An object whose event handler fails, as a careless handler might.
class TFailing_Object : public QObject {
protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) {
      throw std::runtime_error("Handler failed");
    }
    return QObject::event(event);
  }
};

} // namespace

class TTest_Application : public QObject {
  Q_OBJECT

private slots:
  void Error_Box_Text_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full stop added") << "Disk full"
                                     << "Disk full.";
    QTest::newRow("full stop kept") << "Disk full."
                                    << "Disk full.";
    QTest::newRow("other ending") << "I/O error 28!"
                                  << "I/O error 28!.";
  }

  void Error_Box_Text() {
    QFETCH(QString, failure);
    QFETCH(QString, shown);
    QCOMPARE(zentrova::Error_Box_Text(failure), shown);
  }

  // An exception escaping an event handler ends up in the error box, and the event loop,
  // here the box's own, goes on.
  void Escaped_Failure_Reaches_Error_Box() {
    QString text;
    QString title;
    TModal_Script script({[&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      text = box->text();
      title = box->windowTitle();
      box->button(QMessageBox::Ok)->click();
    }});
    TFailing_Object failing;
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&failing, &event), false);
    QCOMPARE(script.Pending(), std::size_t{0});
    QCOMPARE(text, QStringLiteral("Handler failed."));
    QCOMPARE(title, QStringLiteral("Zentrova"));
  }
};

ZENTROVA_GUI_TEST_MAIN(TTest_Application)
#include "tst_application.moc"
