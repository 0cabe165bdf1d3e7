#pragma once
// The run options of ARBO_RunOptions as rows of the window's form. Every row the single run takes
// (ARBO_RunOptionUse::evolve) gets a field: a number field for counts and numbers, a selection box
// for codes and choices, a check box for flags. Its tooltip is the row's help and default, its
// bounds and the message of a bad value are the row's check(), and the value goes into the run's
// ARBO_PopulationSettings through the row's field. A row added to the table gets its field here
// with no window code; the presentation table in the source only keeps the names, labels and
// remembered-settings keys the window had before the table.
#include <QObject>
#include <QString>
#include <string_view>
#include <vector>

#include "facade/ARBO_RunOptions.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSettings;
class QWidget;

class RunOptionForm : public QObject {
    Q_OBJECT

public:
    struct Field {
        const ARBO_RunOption* row = nullptr;
        QString label;                 // as shown, the name in messages
        QString settingsKey;           // in the "run" group of QSettings
        bool perRun = false;           // read at every Go; the others only for a new population
        QLabel* labelWidget = nullptr; // none for a check box, which carries its label
        QLineEdit* edit = nullptr;     // exactly one of edit, box, check
        QComboBox* box = nullptr;
        QCheckBox* check = nullptr;
        int controller = -1;           // index of the field whose value shows this one, or -1
        int shownAt = 0;               // ... at this value of it
        QWidget* input() const;
    };

    // Inserts one row per single-run option into `form` from row `at` on, in the table's order
    // except that a field shown only with another follows it; the widgets are children of
    // `parent`.
    RunOptionForm(QFormLayout* form, int at, QWidget* parent);

    const std::vector<Field>& fields() const { return fields_; }
    // The field of option `name`, or null.
    const Field* find(std::string_view name) const;
    // The field whose number field is `edit`, or null.
    const Field* find(const QLineEdit* edit) const;
    // The number fields, for marking and styling.
    std::vector<QLineEdit*> edits() const;

    // Shows `settings` in every field.
    void show(const ARBO_PopulationSettings& settings);
    // Reads into `settings` the fields that apply (every one for a new population, else the
    // per-run ones), leaving hidden fields alone: "" or the sentence naming the first bad field.
    QString read(ARBO_PopulationSettings& settings, bool newPopulation) const;
    // While locked, only the per-run fields can be changed.
    void setLocked(bool locked);
    // Shows each dependent field only at its controller's value.
    void updateVisibility();

    // The settings remembered in `store`'s current group over `base` (a value that is not one of
    // its option's keeps `base`'s), and back.
    static ARBO_PopulationSettings load(QSettings& store, const ARBO_PopulationSettings& base);
    static void save(QSettings& store, const ARBO_PopulationSettings& settings);

signals:
    // A field's value changed by the user or by show().
    void edited();

private:
    // False for a field shown only at another value of its controller.
    bool applies(const Field& field) const;

    std::vector<Field> fields_;
};
