/*
 * Turns what a user types into checked values and builds the dialogs around them. The parsers give
 * an empty optional for text they refuse, and the validator, the reading options and the
 * experiment form all rest on them, so a field and its final reading agree on what a number is.
 * The two option dialogs check their content before they emit accepted; the receiver then asks for
 * the finished value with options() or request(). The report and tree views hold no logic of a
 * run: their text and pictures are handed in from outside.
 */
#include "Dialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QSvgWidget>
#include <QTabWidget>
#include <algorithm>
#include <climits>
#include <limits>


namespace {

// The text with the locale's decimal separator (and ',') written as '.', spaces trimmed.
QString normalisedDecimal(const QString& text) {
    // Commas count as decimal separators, not as thousands separators: "1,234" becomes 1.234. A
    // text with both, such as "1,234.5", ends up as "1.234.5", which decimalPattern refuses.
    QString t = text.trimmed();
    const QString point = QLocale().decimalPoint();
    if (point != QStringLiteral(".")) t.replace(point, QStringLiteral("."));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

const QRegularExpression& wholePattern() {
    // Built on first use and then shared. The limit of ten digits is enough for the largest int,
    // 2147483647, and keeps the later conversion well within a long long.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?\\d{1,10}$"));
    return pattern;
}

const QRegularExpression& decimalPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return pattern;
}

}  // namespace

// The result is a long long but lies within the range of int, so callers may narrow it without a
// further check.
std::optional<long long> ARBO_parseWhole(const QString& text) {
    const QString t = text.trimmed();
    if (!wholePattern().match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const long long value = t.toLongLong(&ok);
    // Ten digits can still be too large for an int: 3000000000 passes the pattern and is refused
    // here.
    if (!ok || value > INT_MAX || value < INT_MIN) return std::nullopt;
    return value;
}

std::optional<double> ARBO_parseDecimal(const QString& text) {
    const QString t = normalisedDecimal(text);
    if (!decimalPattern().match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = t.toDouble(&ok);  // C locale: '.' only, no group separators
    if (!ok) return std::nullopt;
    return value;
}

// Separate from ARBO_parseWhole because a seed may use the whole range of unsigned, while a whole
// number there stops at INT_MAX. With a 32-bit unsigned, 3000000000 is a seed and 4294967296 is
// not.
std::optional<unsigned> ARBO_parseSeed(const QString& text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok);
    if (!ok || text.trimmed().startsWith(QLatin1Char('+')) || value > std::numeric_limits<unsigned>::max()) return std::nullopt;
    return static_cast<unsigned>(value);
}

// Asks the real parser first, so Acceptable means exactly that the value can be read. Otherwise a
// looser pattern tells unfinished text from hopeless text: "-" and the empty text are
// Intermediate, "12a" is Invalid and a line edit refuses the keystroke. A whole number beyond int,
// such as 3000000000, also stays Intermediate.
QValidator::State NumberValidator::validate(QString& input, int& /*pos*/) const {
    const bool complete = whole_ ? ARBO_parseWhole(input).has_value() : ARBO_parseDecimal(input).has_value();
    if (complete) return Acceptable;
    // What a number can pass through while it is typed.
    static const QRegularExpression partialWhole(QStringLiteral("^\\s*[+-]?\\d*\\s*$"));
    // Matched against the normalised text, so "1," on the way to "1,5" passes as "1.". An
    // unfinished exponent such as "1e-" passes too.
    static const QRegularExpression partialDecimal(QStringLiteral("^[+-]?\\d*\\.?\\d*([eE][+-]?\\d*)?$"));
    const bool partial = whole_ ? partialWhole.match(input).hasMatch()
                                : partialDecimal.match(normalisedDecimal(input)).hasMatch();
    return partial ? Intermediate : Invalid;
}

// Builds the form with empty fields; setFile and setOptions fill it before it is opened. The
// separator box is editable, so a character outside its list can be typed, and options() judges
// the text.
ReadingOptionsDialog::ReadingOptionsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("readingOptionsDialog"));
    setWindowTitle(tr("Reading options"));
    auto* form = new QFormLayout;
    preview_ = new QLineEdit(this);
    preview_->setObjectName(QStringLiteral("firstLineField"));
    preview_->setReadOnly(true);
    preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    form->addRow(tr("&First line"), preview_);
    separator_ = new QComboBox(this);
    separator_->setObjectName(QStringLiteral("separatorField"));
    separator_->setEditable(true);
    separator_->addItems({QStringLiteral(","), QStringLiteral(";"), tr("Tab"), tr("Space"), QStringLiteral("|")});
    separator_->setToolTip(tr("One character between the values of a line; Tab always separates too"));
    form->addRow(tr("&Separator"), separator_);
    classColumn_ = new QSpinBox(this);
    classColumn_->setObjectName(QStringLiteral("classColumnField"));
    // The minimum of -1 stands for the last column, and the spin box shows its special text at
    // that value instead of the number.
    classColumn_->setRange(-1, 9999);
    classColumn_->setSpecialValueText(tr("last"));
    classColumn_->setToolTip(tr("Column of the class, counted from 0 after the ignored columns are left out"));
    form->addRow(tr("&Class column"), classColumn_);
    ignoredColumns_ = new QLineEdit(this);
    ignoredColumns_->setObjectName(QStringLiteral("ignoredColumnsField"));
    ignoredColumns_->setPlaceholderText(tr("none, or e.g. 0, 3"));
    ignoredColumns_->setToolTip(tr("Columns to leave out, counted from 0, e.g. an identifier column"));
    form->addRow(tr("&Ignored columns"), ignoredColumns_);
    header_ = new QCheckBox(tr("The first line &names the columns"), this);
    header_->setObjectName(QStringLiteral("headerField"));
    header_->setToolTip(tr("Keep the first line as the column names instead of reading it as an instance"));
    form->addRow(QString(), header_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Open | QDialogButtonBox::Cancel, this);
    // Goes to the class's own accept(), which checks the entries, and not straight to
    // QDialog::accept, which would close without a check.
    connect(buttons, &QDialogButtonBox::accepted, this, &ReadingOptionsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

// Keeps the start of the file's first line for two uses: the preview, and the column check in
// options(). The line is cleared before the file is opened, so a file that cannot be opened leaves
// no line of the previous one behind. At most 4096 bytes are asked for, which bounds the work on a
// file without line breaks.
void ReadingOptionsDialog::setFile(const QString& path) {
    file_ = path;
    setWindowTitle(tr("Reading options for %1").arg(QFileInfo(path).fileName()));
    QFile in(path);
    firstLine_.clear();
    if (in.open(QIODevice::ReadOnly)) firstLine_ = in.readLine(4096).toStdString();
    preview_->setText(QString::fromUtf8(firstLine_.c_str()).trimmed());
    // ARFF files name their attributes and separate values by commas.
    arff_ = ARBO_Data::formatOf(QFile::encodeName(path).toStdString()) == ARBO_Data::Format::arff;
    // Both are fixed for ARFF: Front_End::openPathWith sets a comma and no header for such a file,
    // whatever these fields hold.
    separator_->setEnabled(!arff_);
    header_->setEnabled(!arff_);
}

// The reverse of options(). Tab and space are written as words because the characters themselves
// could not be seen in the box; options() turns the words back.
void ReadingOptionsDialog::setOptions(const ARBO_ReadOptions& options) {
    const char c = options.separator;
    const QString text = c == '\t'  ? tr("Tab")
                         : c == ' ' ? tr("Space")
                                    : QString(QLatin1Char(c));
    separator_->setCurrentText(text);
    // Any negative index means the last column and is folded to -1, the one negative value the
    // spin box can hold.
    classColumn_->setValue(options.classIndex < 0 ? -1 : options.classIndex);
    QStringList ignored;
    for (std::int32_t column : options.ignoredColumns) ignored << QString::number(column);
    ignoredColumns_->setText(ignored.join(QStringLiteral(", ")));
    header_->setChecked(options.header);
}

// Reads the fields in order and stops at the first one that cannot be used. The reason goes into
// problem when the caller passed a string; a null pointer is allowed. The fields are left as they
// are, so the dialog can stay open for a correction.
std::optional<ARBO_ReadOptions> ReadingOptionsDialog::options(QString* problem) const {
    ARBO_ReadOptions o;
    const QString sep = separator_->currentText();
    // Besides the word, the two typed characters backslash and t are taken as a tab.
    if (sep == tr("Tab") || sep == QStringLiteral("\\t")) {
        o.separator = '\t';
    } else if (sep == tr("Space")) {
        o.separator = ' ';
    } else if (sep.size() == 1 && sep.at(0).unicode() < 128) {
        // The separator is stored in a single char, hence the limit to codes below 128.
        o.separator = static_cast<char>(sep.at(0).unicode());
    } else {
        if (problem) *problem = tr("The separator must be one character (or Tab or Space), not \u201c%1\u201d.").arg(sep);
        return std::nullopt;
    }
    o.classIndex = classColumn_->value();
    o.header = header_->isChecked();
    const QString ignored = ignoredColumns_->text().trimmed();
    if (!ignored.isEmpty()) {
        // Splits at any run of commas, semicolons and white space, so "0, 3;5" gives 0, 3 and 5. A
        // part that is not a whole number from 0 is named in the message.
        for (const QString& part : ignored.split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts)) {
            const auto column = ARBO_parseWhole(part);
            if (!column || *column < 0) {
                if (problem) *problem = tr("Ignored columns are column numbers from 0, not \u201c%1\u201d.").arg(part);
                return std::nullopt;
            }
            o.ignoredColumns.push_back(static_cast<std::int32_t>(*column));
        }
    }
    // Checked against the first line, as the reader will split it.
    const auto columns = arff_ ? 0 : static_cast<std::int32_t>(ARBO_Data::split(firstLine_, o.separator).size());
    // For an ARFF file the count is set to 0, which skips the checks against the first line.
    if (columns > 0) {
        // Duplicates must count once: "3, 3" leaves out a single column. The sorted copy serves
        // the count below, while o.ignoredColumns keeps the numbers as typed.
        std::vector<std::int32_t> distinct = o.ignoredColumns;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        for (std::int32_t column : distinct) {
            if (column >= columns) {
                if (problem) *problem = tr("There is no column %1 to ignore: the first line has %2 columns (0 to %3).")
                                            .arg(column).arg(columns).arg(columns - 1);
                return std::nullopt;
            }
        }
        // The class index counts the columns that remain. With 5 columns and 0 and 3 ignored, 3
        // are kept, so the class may be 0 to 2. The value -1 for the last column passes the test
        // below.
        const auto kept = columns - static_cast<std::int32_t>(distinct.size());
        if (o.classIndex >= kept) {
            if (problem) *problem = tr("The class column %1 is past the last of the %2 columns kept (0 to %3).")
                                        .arg(o.classIndex).arg(kept).arg(kept - 1);
            return std::nullopt;
        }
    }
    return o;
}

void ReadingOptionsDialog::accept() {
    QString problem;
    // The value is thrown away here; the receiver of accepted calls options() once more to get it.
    if (!options(&problem)) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
    }
    QDialog::accept();
}

// Builds the form, then fills it from the suite through resetToSuiteValues, so the defaults are
// not written down here. Lower bounds and tooltips of the run fields come from ARBO_RunOptions,
// while the upper bounds of the spin boxes are set here.
ExperimentDialog::ExperimentDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("experimentDialog"));
    setWindowTitle(tr("Run experiment"));
    auto* form = new QFormLayout;
    const auto spin = [this, form](const char* name, const QString& label, int low, int high, const QString& tip) {
        auto* box = new QSpinBox(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setRange(low, high);
        box->setToolTip(tip);
        form->addRow(label, box);
        return box;
    };
    times_ = spin("timesField", tr("&Repetitions"), 1, 1000, tr("Times the whole cross-validation is repeated"));
    folds_ = spin("foldsField", tr("&Folds"), 2, 1000, tr("Parts the data is cut into; each is the test part once"));
    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("modeField"));
    mode_->addItems({tr("Serial (one random stream)"), tr("Task streams on worker threads")});
    form->addRow(tr("&Mode"), mode_);
    jobs_ = spin("jobsField", tr("&Workers"), 0, 1024, tr("Worker threads for task streams; the report is the same for any count"));
    jobs_->setSpecialValueText(tr("every core"));
    // The run fields take their lower bounds and help from the table of run options.
    const auto option = [](const char* name) -> const ARBO_RunOption& { return *ARBO_RunOptions::find(name); };
    const auto suiteTip = [](const ARBO_RunOption& row) {
        // The table's help text is turned into a tooltip by raising its first letter; an empty
        // text has no first letter and is left alone.
        QString tip = QString::fromUtf8(row.suiteHelp);
        if (!tip.isEmpty()) tip[0] = tip[0].toUpper();
        return tip;
    };
    // The lambdas that capture by reference are used inside this constructor and must not be kept
    // by a connection, since the locals they refer to end with it.
    const auto count = [&](const char* name, const char* object, const QString& label, int high) {
        const ARBO_RunOption& row = option(name);
        return spin(object, label, static_cast<int>(row.low), high, suiteTip(row));
    };
    generations_ = count("generations", "experimentGenerationsField", tr("&Generations per run"), 1000000);
    populationSize_ = count("population", "experimentPopulationSizeField", tr("&Population size"), 1000000);
    sizeWeight_ = count("size-weight", "experimentSizeWeightField", tr("Tree si&ze weight"), 1000000000);
    const auto decimal = [this, form, &option, &suiteTip](const char* name, const char* object, const QString& label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(object));
        // The validator judges the form of the number and not its range; the range is tested when
        // Run is pressed.
        edit->setValidator(new NumberValidator(false, edit));
        edit->setToolTip(suiteTip(option(name)));
        // Stores the option's name on the field, so that the handler of the Run button can find
        // the table row whose limits apply.
        edit->setProperty("runOption", QString::fromLatin1(name));
        form->addRow(label, edit);
        return edit;
    };
    mutationRate_ = decimal("mutation", "experimentMutationRateField", tr("M&utation rate"));
    crossoverRate_ = decimal("crossover", "experimentCrossoverRateField", tr("Cr&ossover rate"));
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) { jobs_->setEnabled(index == 1); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Ru&n"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Rates are tested in form order and the first bad one ends the handler with the focus in
        // it. Text that is not a number gets the list of allowed values; a number out of range
        // gets the wording of the row's own check, which is empty for a good value.
        for (QLineEdit* edit : {mutationRate_, crossoverRate_}) {
            const ARBO_RunOption& row = *ARBO_RunOptions::find(edit->property("runOption").toString().toStdString());
            const QString name = edit == mutationRate_ ? tr("The mutation rate") : tr("The crossover rate");
            const auto value = ARBO_parseDecimal(edit->text());
            const std::string bound = value ? row.check(*value) : std::string();
            if (!value || !bound.empty()) {
                QMessageBox::warning(this, windowTitle(),
                                     !value ? tr("%1 needs %2.").arg(name, QString::fromStdString(row.allowed()))
                                            : tr("%1 %2.").arg(name, QString::fromStdString(bound)));
                edit->setFocus();
                return;
            }
        }
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            &ExperimentDialog::resetToSuiteValues);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Repeated k-fold cross-validation of ID3, k-NN and the evolved trees."), this));
    layout->addLayout(form);
    layout->addWidget(buttons);
    resetToSuiteValues();
}

void ExperimentDialog::resetToSuiteValues() {
    // A default-constructed request carries the suite's values. Unset jobs mean the serial mode,
    // index 0 of the box, and leave the worker count disabled.
    const ARBO_ExperimentRequest suite;
    const ARBO_PopulationSettings run = ARBO_suiteRunSettings(suite.suite);
    times_->setValue(suite.times);
    folds_->setValue(suite.folds);
    mode_->setCurrentIndex(suite.jobs ? 1 : 0);
    jobs_->setValue(suite.jobs.value_or(0));
    jobs_->setEnabled(suite.jobs.has_value());
    generations_->setValue(run.generations);
    populationSize_->setValue(run.populationSize);
    sizeWeight_->setValue(run.sizeWeight);
    // Six significant digits are shown. A float of 0.1 appears as "0.1" and is cast back to the
    // same float in request(), so an untouched field compares equal to the suite's value.
    mutationRate_->setText(QString::number(run.mutationRate));
    crossoverRate_->setText(QString::number(run.crossoverRate));
}

ARBO_ExperimentRequest ExperimentDialog::request() const {
    ARBO_ExperimentRequest r;
    r.times = times_->value();
    r.folds = folds_->value();
    // Jobs stay unset in serial mode. In the other mode 0 is a real value and stands for all
    // cores.
    if (mode_->currentIndex() == 1) r.jobs = jobs_->value();
    const ARBO_PopulationSettings suite = ARBO_suiteRunSettings(r.suite);
    ARBO_PopulationSettings run = suite;
    run.generations = generations_->value();
    run.populationSize = populationSize_->value();
    run.sizeWeight = sizeWeight_->value();
    // The Run button has already refused unreadable text; the fallback to the suite's rate covers
    // a call made without that check.
    run.mutationRate = static_cast<float>(ARBO_parseDecimal(mutationRate_->text()).value_or(suite.mutationRate));
    run.crossoverRate = static_cast<float>(ARBO_parseDecimal(crossoverRate_->text()).value_or(suite.crossoverRate));
    // The suite's own settings stay the suite's: its report then names no overrides.
    const bool own = run.generations == suite.generations && run.populationSize == suite.populationSize &&
                     run.sizeWeight == suite.sizeWeight && run.mutationRate == suite.mutationRate &&
                     run.crossoverRate == suite.crossoverRate;
    if (!own) r.run = run;
    return r;
}

// The lines are not wrapped and the font is monospaced, so the columns of a report stay aligned.
ReportDialog::ReportDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("reportDialog"));
    setSizeGripEnabled(true);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("reportView"));
    view_->setReadOnly(true);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_);
    layout->addWidget(buttons);
    resize(900, 560);
}

void ReportDialog::setReport(const QString& title, const QString& text) {
    setWindowTitle(title);
    view_->setPlainText(text);
}

void ReportDialog::keyPressEvent(QKeyEvent* event) {
    // Esc stops what the report follows, as it does in the main window; the view stays open.
    if (escapeCancels_ && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The event is consumed and the base class is not called, because QDialog would answer Esc
        // by closing the view.
        event->accept();
        emit cancelRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The text and the picture share one dialog as two tabs. The renderer belongs to the SVG widget
// and is kept as a shortcut to its load state and size. The scroll area does not resize the
// widget, so a tree larger than the window is scrolled and not squeezed.
TreeDialog::TreeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("treeDialog"));
    setWindowTitle(tr("Best tree"));
    setSizeGripEnabled(true);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("treeTabs"));
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("treeTextView"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* svg = new QSvgWidget(this);
    svg->setObjectName(QStringLiteral("treePictureView"));
    picture_ = svg;
    renderer_ = svg->renderer();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("treePictureScroll"));
    scroll->setWidget(svg);
    scroll->setWidgetResizable(false);
    scroll->setBackgroundRole(QPalette::Base);
    auto* pictureTab = new QWidget(this);
    auto* pictureLayout = new QVBoxLayout(pictureTab);
    note_ = new QLabel(pictureTab);
    note_->setObjectName(QStringLiteral("treePictureNote"));
    note_->setWordWrap(true);
    pictureLayout->addWidget(note_);
    pictureLayout->addWidget(scroll, 1);
    tabs->addTab(text_, tr("&Text"));
    tabs->addTab(pictureTab, tr("&Picture"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(buttons);
    resize(900, 600);
}

void TreeDialog::setTree(const QString& text, const QByteArray& svg, const QString& note) {
    text_->setPlainText(text);
    // The cast holds because the constructor stores a QSvgWidget in picture_.
    auto* view = static_cast<QSvgWidget*>(picture_);
    if (svg.isEmpty() || !renderer_->load(svg)) {
        // Loading empty data drops the previous drawing, so an old tree is not left beside new
        // text, and hasPicture() turns false.
        renderer_->load(QByteArray());
        view->resize(0, 0);
    } else {
        view->resize(renderer_->defaultSize());
    }
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

bool TreeDialog::hasPicture() const { return renderer_->isValid() && !renderer_->defaultSize().isEmpty(); }

QSize TreeDialog::pictureSize() const { return renderer_->defaultSize(); }
