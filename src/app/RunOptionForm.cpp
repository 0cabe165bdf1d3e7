/*
 * Builds form widgets from the option table and carries values between them, a settings struct and
 * QSettings. The constructor joins the table's single-run rows with the presentation list and
 * fills fields_, which the other non-static members walk. show() puts settings into the widgets
 * and read() checks the widgets and writes back through the row, while load() and save() bypass
 * the widgets and work on the table directly. Values of all kinds travel as double, with indexOf
 * and valueAt translating between a code and its box index. Construction does not hide dependent
 * fields; that happens in updateVisibility(), which show() calls last.
 */
#include "RunOptionForm.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <cmath>
#include <string>

#include "Dialogs.hpp"

namespace {

// What the window kept before its fields came from the table: the object names the tests and
// the tab order know, the labels, the keys of remembered settings, the selection boxes' words,
// and which field shows only at a value of another. A row not listed here is named from its
// option: "population-kind" becomes populationKindField, labelled "Population kind", kept under
// the key populationKind.
struct Presentation {
    const char* option;
    const char* fieldName;
    const char* labelName;  // null: a check box
    const char* label;
    const char* settingsKey;
    // Set for "generations" alone: its field is read for a continued run too and stays editable
    // while the form is locked.
    bool perRun = false;
    // Source texts in code order, translated in itemsOf. There must be exactly high - low + 1 of
    // them, or itemsOf passes them over and turns to the help text.
    QStringList items = {};
    // The option name of the controlling field. A name that matches no single-run row leaves this
    // field permanently shown, and rows that name each other in a circle would not be placed in
    // the form at all.
    const char* shownWith = nullptr;
    // Compared with the controller's value, not with its box index; the two differ when the
    // controlling row's low is not 0.
    int shownAt = 0;
};

// The list is built on first use and lives until the program ends, so pointers into it can be
// kept. QT_TRANSLATE_NOOP only marks the texts for extraction; they are translated when used, in
// the language active then.
const std::vector<Presentation>& presentations() {
    static const std::vector<Presentation> list = {
        {"generations", "cycleCountField", "cycleCountLabel", QT_TRANSLATE_NOOP("RunOptionForm", "Generations per run"),
         "generations", true},
        {"population", "populationSizeField", "populationSizeLabel", QT_TRANSLATE_NOOP("RunOptionForm", "Population size"),
         "populationSize"},
        {"size-weight", "treeSize_fitnessWeightField", "treeSizeWeightLabel",
         QT_TRANSLATE_NOOP("RunOptionForm", "Tree size weight"), "sizeWeight"},
        {"mutation", "mutationRateField", "mutationRateLabel", QT_TRANSLATE_NOOP("RunOptionForm", "Mutation rate"),
         "mutationRate"},
        {"crossover", "crossoverRateField", "crossoverRateLabel", QT_TRANSLATE_NOOP("RunOptionForm", "Crossover rate"),
         "crossoverRate"},
        {"parent-selection", "parentSelectionPopup", "parentSelectionLabel",
         QT_TRANSLATE_NOOP("RunOptionForm", "Parent selection"), "parentSelection", false,
         {QT_TRANSLATE_NOOP("RunOptionForm", "Fitness proportionate"), QT_TRANSLATE_NOOP("RunOptionForm", "Tournament"),
          QT_TRANSLATE_NOOP("RunOptionForm", "Sigma scaling")}},
        {"adult-selection", "adultSelectionPopup", "adultSelectionLabel",
         QT_TRANSLATE_NOOP("RunOptionForm", "Adult selection"), "adultSelection", false,
         {QT_TRANSLATE_NOOP("RunOptionForm", "Full generational replacement"),
          QT_TRANSLATE_NOOP("RunOptionForm", "Over-production"), QT_TRANSLATE_NOOP("RunOptionForm", "Generational mixing"),
          QT_TRANSLATE_NOOP("RunOptionForm", "Generational mixing with spice")}},
        {"reject-worse", "rejectWorseGenerationsRadioBox", nullptr,
         QT_TRANSLATE_NOOP("RunOptionForm", "Reject worse generations"), "rejectWorseGeneration"},
        {"spice", "spiceRatioField", "spiceRatioLabel", QT_TRANSLATE_NOOP("RunOptionForm", "Spice ratio"), "spiceRatio",
         false, {}, "adult-selection", ARBO_AdultSelectionCode::mixingWithSpice},
        {"tournament", "tournamentSizeField", "tournamentSizeLabel", QT_TRANSLATE_NOOP("RunOptionForm", "Tournament size"),
         "tournamentSize", false, {}, "parent-selection", ARBO_ParentSelectionCode::tournament},
        {"epsilon", "epsilonField", "epsilonLabel", QT_TRANSLATE_NOOP("RunOptionForm", "Epsilon"), "epsilon", false, {},
         "parent-selection", ARBO_ParentSelectionCode::tournament},
        {"training-share", "trainingSetSizeField", "trainingSetSizeLabel",
         QT_TRANSLATE_NOOP("RunOptionForm", "Training share"), "trainingShare"},
    };
    return list;
}

// Compares the characters of the names, not their pointers. Null is an ordinary result: callers
// then derive label, object names and settings key from the row's name.
const Presentation* presentationOf(const ARBO_RunOption& row) {
    for (const Presentation& p : presentations())
        if (std::string_view(p.option) == row.name) return &p;
    return nullptr;
}

// The context has to equal the one in the QT_TRANSLATE_NOOP marks above, otherwise the lookup
// finds nothing and the source text is shown.
QString tr(const char* text) { return QCoreApplication::translate("RunOptionForm", text); }

// "population-kind" -> "populationKind".
QString camelName(const ARBO_RunOption& row) {
    QString name;
    bool upper = false;
    for (const char* c = row.name; *c != '\0'; ++c) {
        // A hyphen is dropped and raises just the next character, so "size-weight" gives
        // "sizeWeight".
        if (*c == '-') {
            upper = true;
            continue;
        }
        name += upper ? QChar::fromLatin1(*c).toUpper() : QChar::fromLatin1(*c);
        upper = false;
    }
    return name;
}

// Both load() and save() take their key from here. Changing a settingsKey in the list, or the name
// of an unlisted option, therefore orphans the value users have stored under the old key.
QString settingsKeyOf(const ARBO_RunOption& row) {
    const Presentation* p = presentationOf(row);
    return p != nullptr ? QString::fromLatin1(p->settingsKey) : camelName(row);
}

QString capitalised(QString text) {
    // Indexing the first character of an empty string is not allowed, hence the test.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// The words of a code's items: the presentation's, those of a help such as "0 full replacement,
// 1 over-production", or the codes themselves.
QStringList itemsOf(const ARBO_RunOption& row, const Presentation* p) {
    // Choices are named by the row itself, so neither low and high nor the presentation matter for
    // them.
    if (row.bounds == ARBO_RunOptionBounds::choice) {
        QStringList names;
        for (const char* choice : row.choices) names << QString::fromUtf8(choice);
        return names;
    }
    // Both ends of the range are codes: low 0 and high 3 make four items.
    const auto count = static_cast<qsizetype>(row.high - row.low + 1);
    if (p != nullptr && p->items.size() == count) {
        QStringList words;
        for (const QString& item : p->items) words << tr(item.toUtf8().constData());
        return words;
    }
    QStringList words;
    const QStringList parts = QString::fromUtf8(row.help).split(QStringLiteral(", "));
    // Accepts the help only if it has one part per code and each part starts with its own code.
    // With low 0, "0 full replacement, 1 over-production" gives "Full replacement" and
    // "Over-production"; if the second part began with "2 ", the loop would stop with one word and
    // the plain codes would be used.
    for (qsizetype i = 0; i < parts.size() && parts.size() == count; ++i) {
        const QString code = QString::number(row.low + i) + QLatin1Char(' ');
        if (!parts[i].startsWith(code)) break;
        words << capitalised(parts[i].mid(code.size()));
    }
    if (words.size() == count) return words;
    // Drops words gathered before a mismatch, so that the box does not mix words and numbers.
    words.clear();
    for (std::int64_t v = row.low; v <= row.high; ++v) words << QString::number(v);
    return words;
}

// Flags are ruled out first because they get a check box whatever their bounds say.
bool isBox(const ARBO_RunOption& row) {
    return !row.flag() && (row.bounds == ARBO_RunOptionBounds::oneOf || row.bounds == ARBO_RunOptionBounds::choice);
}

// A selection box's index of `value`, and back.
int indexOf(const ARBO_RunOption& row, double value) {
    // A choice's value is its position in the list and counts from 0, while a code counts from the
    // row's low. With low 1, code 3 sits at index 2, and valueAt turns index 2 back into 3.
    const double first = row.bounds == ARBO_RunOptionBounds::choice ? 0.0 : static_cast<double>(row.low);
    return static_cast<int>(value - first);
}
double valueAt(const ARBO_RunOption& row, int index) {
    return static_cast<double>(index) + (row.bounds == ARBO_RunOptionBounds::choice ? 0.0 : static_cast<double>(row.low));
}

}  // namespace

// Relies on exactly one of the three pointers being set, which the constructor's branches ensure.
QWidget* RunOptionForm::Field::input() const {
    if (edit != nullptr) return edit;
    if (box != nullptr) return box;
    return check;
}

RunOptionForm::RunOptionForm(QFormLayout* form, int at, QWidget* parent) : QObject(parent) {
    std::vector<const ARBO_RunOption*> rows;
    for (const ARBO_RunOption& row : ARBO_RunOptions::all())
        if ((row.uses & ARBO_RunOptionUse::evolve) != 0) rows.push_back(&row);
    // Returns the row whose value decides whether this one is shown, or null for an independent
    // row. It searches the single-run rows, so a controller has to be among them.
    const auto controllerOf = [&rows](const ARBO_RunOption* row) -> const ARBO_RunOption* {
        const Presentation* p = presentationOf(*row);
        if (p == nullptr || p->shownWith == nullptr) return nullptr;
        for (const ARBO_RunOption* other : rows)
            if (std::string_view(other->name) == p->shownWith) return other;
        return nullptr;
    };
    // A field shown only with another follows it.
    std::vector<const ARBO_RunOption*> ordered;
    // Adds a row and then, recursively, the rows that depend on it. The lambda receives itself as
    // a parameter because it cannot name itself in its own body. Starting from independent rows
    // puts "tournament" and "epsilon" behind "parent-selection" wherever the table lists them.
    const auto place = [&](const ARBO_RunOption* row, auto& self) -> void {
        ordered.push_back(row);
        for (const ARBO_RunOption* other : rows)
            if (controllerOf(other) == row) self(other, self);
    };
    for (const ARBO_RunOption* row : rows)
        if (controllerOf(row) == nullptr) place(row, place);

    // Default-constructed settings supply the defaults quoted in the tooltips; the widgets get
    // their values later from show().
    const ARBO_PopulationSettings defaults;
    for (const ARBO_RunOption* row : ordered) {
        const Presentation* p = presentationOf(*row);
        Field field;
        field.row = row;
        field.label = p != nullptr ? tr(p->label) : capitalised(QString::fromUtf8(row->name).replace(QLatin1Char('-'), QLatin1Char(' ')));
        field.settingsKey = settingsKeyOf(*row);
        field.perRun = p != nullptr && p->perRun;
        const QString stem = camelName(*row);
        const QString fieldName = p != nullptr ? QString::fromLatin1(p->fieldName) : stem + QStringLiteral("Field");

        QString defaultText;
        if (row->flag()) {
            field.check = new QCheckBox(field.label, parent);
            defaultText = row->get(defaults) != 0.0 ? tr("on") : tr("off");
        } else if (isBox(*row)) {
            field.box = new QComboBox(parent);
            field.box->addItems(itemsOf(*row, p));
            defaultText = field.box->itemText(indexOf(*row, row->get(defaults)));
            // Connected after addItems, since adding the first item already changes the current
            // index and would report an edit during construction. Visibility is updated before
            // edited() goes out, so listeners find the form in its new state.
            connect(field.box, &QComboBox::currentIndexChanged, this, [this] {
                updateVisibility();
                emit edited();
            });
        } else {
            field.edit = new QLineEdit(parent);
            // The validator is a child of its line edit and is deleted with it. It restrains
            // typing only; range and format are checked in read().
            field.edit->setValidator(new NumberValidator(row->integral(), field.edit));
            defaultText = QString::fromStdString(row->defaultText());
            connect(field.edit, &QLineEdit::textChanged, this, &RunOptionForm::edited);
        }
        if (field.check != nullptr) connect(field.check, &QCheckBox::toggled, this, &RunOptionForm::edited);
        QWidget* input = field.input();
        input->setObjectName(fieldName);
        const QString tip = tr("%1. Default: %2.").arg(capitalised(QString::fromUtf8(row->help)), defaultText);
        input->setToolTip(tip);
        if (field.check != nullptr) {
            // A check box carries its own label and spans the row. Advancing `at` with each
            // insertion keeps the fields in `ordered` sequence and ahead of rows already below
            // that position.
            form->insertRow(at++, field.check);
        } else {
            field.labelWidget = new QLabel(field.label, parent);
            field.labelWidget->setObjectName(p != nullptr ? QString::fromLatin1(p->labelName) : stem + QStringLiteral("Label"));
            field.labelWidget->setBuddy(input);
            field.labelWidget->setToolTip(tip);
            form->insertRow(at++, field.labelWidget, input);
        }
        fields_.push_back(field);
    }
    // A second pass, because it looks up positions in the finished fields_. An index is stored
    // rather than a pointer, which growth of the vector or a copy of it would invalidate.
    for (Field& field : fields_) {
        const ARBO_RunOption* controller = controllerOf(field.row);
        if (controller == nullptr) continue;
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].row == controller) field.controller = static_cast<int>(i);
        // No null test is needed: a controller was found, so the row has a presentation.
        field.shownAt = presentationOf(*field.row)->shownAt;
    }
}

// Looks at the controller's widget, not at stored settings, so the answer follows the user's
// choice at once. A controller with a number field yields -1, which matches no shownAt of 0 or
// more. Only the direct controller is asked, not that controller's own controller.
bool RunOptionForm::applies(const Field& field) const {
    if (field.controller < 0) return true;
    const Field& controller = fields_[static_cast<std::size_t>(field.controller)];
    const double value = controller.box != nullptr     ? valueAt(*controller.row, controller.box->currentIndex())
                         : controller.check != nullptr ? (controller.check->isChecked() ? 1.0 : 0.0)
                                                       : -1.0;
    return value == static_cast<double>(field.shownAt);
}

const RunOptionForm::Field* RunOptionForm::find(std::string_view name) const {
    for (const Field& field : fields_)
        if (name == field.row->name) return &field;
    return nullptr;
}

const RunOptionForm::Field* RunOptionForm::find(const QLineEdit* edit) const {
    for (const Field& field : fields_)
        if (field.edit == edit) return &field;
    return nullptr;
}

std::vector<QLineEdit*> RunOptionForm::edits() const {
    std::vector<QLineEdit*> list;
    for (const Field& field : fields_)
        if (field.edit != nullptr) list.push_back(field.edit);
    return list;
}

// Setting the widgets emits edited() wherever a value really changes, so a caller that treats
// edits as user input must allow for that.
void RunOptionForm::show(const ARBO_PopulationSettings& settings) {
    for (const Field& field : fields_) {
        const double value = field.row->get(settings);
        if (field.edit != nullptr) field.edit->setText(QString::fromStdString(field.row->text(settings)));
        if (field.box != nullptr) field.box->setCurrentIndex(indexOf(*field.row, value));
        if (field.check != nullptr) field.check->setChecked(value != 0.0);
    }
    // Needed even though the boxes' signal does the same: a box already at the right index emits
    // nothing.
    updateVisibility();
}

// Goes through all fields even after a bad one but keeps just the first message. Good values are
// written as they are met, so after a non-empty result `settings` may be partly updated.
QString RunOptionForm::read(ARBO_PopulationSettings& settings, bool newPopulation) const {
    QString problem;
    const auto note = [&problem](const QString& text) {
        if (problem.isEmpty()) problem = text;
    };
    for (const Field& field : fields_) {
        // Continuing an existing population takes over the per-run fields alone; the rest keep
        // what the caller passed in.
        if (!field.perRun && !newPopulation) continue;
        if (!applies(field)) continue;  // a hidden field does not apply to the run
        const ARBO_RunOption& row = *field.row;
        double value = 0;
        if (field.check != nullptr) {
            value = field.check->isChecked() ? 1.0 : 0.0;
        } else if (field.box != nullptr) {
            value = valueAt(row, field.box->currentIndex());
        } else {
            const QString text = field.edit->text();
            // The three texts are inserted in a single arg() call, so a "%1" typed by the user is
            // quoted as it is and not replaced.
            const QString needs = tr("\u201c%1\u201d needs %2, not \u201c%3\u201d.")
                                      .arg(field.label, QString::fromStdString(row.allowed()), text.trimmed());
            if (row.integral()) {
                const auto whole = ARBO_parseWhole(text);
                if (!whole) {
                    // Digits alone are a whole number, only out of the field's range.
                    static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
                    // Tells a number that is too large to parse from text that is no number:
                    // "99999999999999999999" gets the row's range message, "12a" the general
                    // "needs" one. If check() has no objection, the general one is used as well.
                    const std::string bound = digits.match(text).hasMatch() ? row.check(text.trimmed().toDouble()) : "";
                    note(bound.empty() ? needs : tr("%1 %2.").arg(field.label, QString::fromStdString(bound)));
                    continue;
                }
                value = static_cast<double>(*whole);
            } else {
                const auto decimal = ARBO_parseDecimal(text);
                // Kept as a float: a number beyond one is no number of the field.
                if (!decimal || !std::isfinite(static_cast<float>(*decimal))) {
                    note(needs);
                    continue;
                }
                // The range check below thus sees the value at the precision of a float: 0.1 is
                // checked as about 0.1000000015.
                value = static_cast<double>(static_cast<float>(*decimal));
            }
        }
        if (const std::string bound = row.check(value); !bound.empty()) {
            note(tr("%1 %2.").arg(field.label, QString::fromStdString(bound)));
            continue;
        }
        row.set(settings, value);
    }
    return problem;
}

// Line edits become read-only instead of disabled, so their text can still be selected and copied;
// boxes and check boxes have no such state and are disabled.
void RunOptionForm::setLocked(bool locked) {
    for (const Field& field : fields_) {
        const bool lock = locked && !field.perRun;
        if (field.edit != nullptr) field.edit->setReadOnly(lock);
        if (field.box != nullptr) field.box->setEnabled(!lock);
        if (field.check != nullptr) field.check->setEnabled(!lock);
    }
}

void RunOptionForm::updateVisibility() {
    for (const Field& field : fields_) {
        if (field.controller < 0) continue;
        const bool shown = applies(field);
        field.input()->setVisible(shown);
        // The label has to be hidden along with its input, or it would stand alone in the form.
        // Check boxes have no separate one.
        if (field.labelWidget != nullptr) field.labelWidget->setVisible(shown);
    }
}

// Starts from a copy of `base` and replaces one option at a time, so a missing or unusable entry
// costs that option alone.
ARBO_PopulationSettings RunOptionForm::load(QSettings& store, const ARBO_PopulationSettings& base) {
    ARBO_PopulationSettings settings = base;
    for (const ARBO_RunOption& row : ARBO_RunOptions::all()) {
        if ((row.uses & ARBO_RunOptionUse::evolve) == 0) continue;
        const QVariant stored = store.value(settingsKeyOf(row));
        if (!stored.isValid()) continue;
        double value = 0;
        bool ok = true;
        if (row.flag()) {
            value = stored.toBool() ? 1.0 : 0.0;  // kept as true/false
        } else if (row.bounds == ARBO_RunOptionBounds::choice) {
            // Keeping the name instead of the position lets a stored choice survive a reordering
            // of the list.
            ok = row.parse(stored.toString().toStdString(), value);  // kept by name
        } else {
            // Goes through text so that entries read back as strings and as numbers are treated
            // alike.
            value = stored.toString().toDouble(&ok);
            if (ok && (!std::isfinite(value) || (row.integral() && value != std::floor(value)))) ok = false;
        }
        if (ok && row.check(value).empty()) row.set(settings, value);
    }
    return settings;
}

// Writes the single-run options, hidden ones included, in the forms that load() expects: a bool
// for a flag, the name for a choice and a number for the rest.
void RunOptionForm::save(QSettings& store, const ARBO_PopulationSettings& settings) {
    for (const ARBO_RunOption& row : ARBO_RunOptions::all()) {
        if ((row.uses & ARBO_RunOptionUse::evolve) == 0) continue;
        const double value = row.get(settings);
        QVariant stored;
        if (row.flag()) {
            stored = value != 0.0;
        } else if (row.bounds == ARBO_RunOptionBounds::choice) {
            stored = QString::fromStdString(row.text(settings));
        } else if (row.integral()) {
            stored = static_cast<int>(value);
        } else {
            stored = static_cast<float>(value);
        }
        store.setValue(settingsKeyOf(row), stored);
    }
}
