/*
 * Turns rows of the control table into Qt widgets and ties them to the shared edit session. For
 * each kind of row makeControl() sets up two closures: a reloader that copies the session's value
 * into the widget, and a signal handler that writes the widget's new value back through
 * setValue(). reload() runs the reloaders in the order they were added, with reloading_ set so
 * that the handlers stay quiet. Building fills in no values, so a new control shows its key's
 * value only after the next reload().
 */
#include "app/qt/preferences/PrefsBindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>

#include <limits>

#include "app/qt/QtText.h"
#include "app/qt/preferences/TypedTimeEdit.h"
#include "core/prefs/KVPreferences.h"
#include "core/quarantine/QuarantineAging.h"
#include "platform/prefs/EditSession.h"

namespace korvane::app {

PrefsBindings::PrefsBindings(std::shared_ptr<prefs::EditSession> session, QObject* parent)
    : QObject(parent), session_(std::move(session)) {}

// May be called several times: reloaders_ only grows, so one reload() covers the rows of all
// calls. The reloaders hold plain widget pointers, so the widgets must still exist whenever
// reload() runs.
void PrefsBindings::build(const std::vector<PrefsControlRow>& rows, QFormLayout& form, QWidget* parent) {
  for (const PrefsControlRow& row : rows) {
    QWidget* control = makeControl(row, parent);
    control->setObjectName(QString::fromUtf8(row.key));
    control->setAccessibleName(qtText(row.labelKey));
    // A check box carries its label as its own text, so it takes a whole row without a second
    // label.
    if (row.kind == ControlKind::Check)
      form.addRow(control);
    else
      form.addRow(qtText(row.labelKey), control);
  }
}

void PrefsBindings::reload() {
  // Setting a widget emits its change signal at once, inside the loop. Without the flag, a default
  // shown for an absent key would be written into the session as an edit.
  reloading_ = true;
  for (const auto& reload : reloaders_) reload();
  reloading_ = false;
}

QWidget* PrefsBindings::makeControl(const PrefsControlRow& row, QWidget* parent) {
  // An own copy for the closures: row may belong to a temporary vector that is gone after build().
  const std::string key = row.key;
  auto edit = [this, key](plist::Value value) {
    if (!reloading_) session_->setValue(key, std::move(value));
  };
  switch (row.kind) {
    case ControlKind::Check: {
      auto* box = new QCheckBox(qtText(row.labelKey), parent);
      reloaders_.push_back([this, box, key] {
        const auto value = session_->value(key);
        box->setChecked(value && value->boolValue());
      });
      connect(box, &QCheckBox::toggled, this, [edit](bool on) { edit(plist::Value(on)); });
      return box;
    }
    case ControlKind::Text: {
      auto* line = new QLineEdit(parent);
      reloaders_.push_back([this, line, key] {
        const auto value = session_->value(key);
        line->setText(value && value->string() ? qtString(*value->string()) : QString());
      });
      // Every change, not only typed ones: pasted text and text a screen
      // reader sets are edits too (a reload is not: edit() skips it).
      connect(line, &QLineEdit::textChanged, this,
              [edit](const QString& text) { edit(plist::Value(text.toStdString())); });
      return line;
    }
    case ControlKind::Kilobytes: {
      auto* spin = new QSpinBox(parent);
      spin->setRange(1, std::numeric_limits<int>::max());
      spin->setSuffix(qtText("PREFS_KILOBYTES_SUFFIX"));
      reloaders_.push_back([this, spin, key] {
        const auto value = session_->value(key);
        const std::int64_t size = core::KVPreferences::rotateScanlogSizeFrom(value ? &*value : nullptr);
        // Limited before the cast, as the stored number may exceed an int: 3,000,000,000 shows as
        // 2,147,483,647. The session keeps its own number until the user changes the field.
        spin->setValue(static_cast<int>(std::min<std::int64_t>(size, std::numeric_limits<int>::max())));
      });
      // Connected after setRange(), which moves the initial 0 up to 1 and would otherwise count as
      // an edit.
      connect(spin, &QSpinBox::valueChanged, this, [edit](int size) { edit(plist::Value(size)); });
      return spin;
    }
    case ControlKind::Days: {
      auto* spin = new QSpinBox(parent);
      spin->setRange(1, static_cast<int>(core::QuarantineAging::kMaxDays));
      spin->setSuffix(qtText("PREFS_DAYS_SUFFIX"));
      reloaders_.push_back([this, spin, key] {
        const auto value = session_->value(key);
        spin->setValue(static_cast<int>(core::QuarantineAging::daysFrom(value ? &*value : nullptr)));
      });
      connect(spin, &QSpinBox::valueChanged, this, [edit](int days) { edit(plist::Value(days)); });
      return spin;
    }
    case ControlKind::DayCode: {
      auto* combo = new QComboBox(parent);
      for (const auto& choice : prefs_controls::dayChoices())
        combo->addItem(qtText(choice.labelKey), QVariant::fromValue<qlonglong>(choice.code));
      reloaders_.push_back([this, combo, key] {
        const auto index = prefs_controls::dayChoiceIndexFor(session_->value(key));
        // A value that matches no choice leaves the box blank instead of showing a wrong day.
        combo->setCurrentIndex(index ? static_cast<int>(*index) : -1);
      });
      // Connected after the items are added, because the first addItem() selects index 0. Index -1
      // has no code to store and is skipped.
      connect(combo, &QComboBox::currentIndexChanged, this, [edit, combo](int index) {
        if (index >= 0) edit(plist::Value(static_cast<std::int64_t>(combo->itemData(index).toLongLong())));
      });
      return combo;
    }
    case ControlKind::TimeOfDay: {
      auto* time = new TypedTimeEdit(parent);
      reloaders_.push_back([this, time, key] {
        const auto hourAndMinute = prefs_controls::timeOfDayOf(session_->value(key));
        time->setTime(hourAndMinute ? QTime(hourAndMinute->first, hourAndMinute->second) : QTime(0, 0));
      });
      connect(time, &QTimeEdit::timeChanged, this, [this, edit, key](const QTime& chosen) {
        // edit() checks the flag too, but only after its argument has been worked out.
        if (reloading_) return;
        edit(prefs_controls::dateWithTimeOfDay(session_->value(key), chosen.hour(), chosen.minute()));
      });
      return time;
    }
  }
  // Reached only for a kind without a case above; build() uses the result without a null check.
  return new QWidget(parent);
}

}  // namespace korvane::app
