/*
 * Answers Qt's requests for accessible interfaces through one factory, which picks by class name.
 * For the gauge it returns an object that is both widget and value interface and reads the widget
 * afresh on each query, so no copy can go stale. Classes it does not know get null, and Qt goes on
 * looking.
 */
#include "accessibility.h"

#include "gauge.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace zentrova {

namespace {

class TGauge_Accessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
  explicit TGauge_Accessible(TGauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  // The void* result carries no type, so the cast must first move this to its second base;
  // unconverted, it would point at the wrong one.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) {
      return static_cast<QAccessibleValueInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      return QStringLiteral("%1%").arg(Gauge().Progress());
    }
    return QAccessibleWidget::text(kind);
  }

  QVariant currentValue() const override { return Gauge().Progress(); }
  void setCurrentValue(const QVariant& /*value*/) override {} // shown, not set by the user
  QVariant maximumValue() const override { return 100; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

private:
  const TGauge& Gauge() const { return *static_cast<const TGauge*>(widget()); }
};

QAccessibleInterface* Accessible_For(const QString& class_name, QObject* object) {
  // The name is the one moc records, namespace included; a bare "TGauge" would not match.
  if (class_name == QLatin1String("zentrova::TGauge")) {
    return new TGauge_Accessible(static_cast<TGauge*>(object));
  }
  if (class_name == QLatin1String("zentrova::TForm_Main")) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  return nullptr;
}

} // namespace

void Install_Accessibility() {
  static const bool installed = (QAccessible::installFactory(Accessible_For), true);
  (void)installed;
}

} // namespace zentrova
