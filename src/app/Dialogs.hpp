#pragma once
// The window's dialogs and input helpers: number validators that accept the locale's decimal
// separator as well as '.', the reading options of a data file, the experiment's settings, and
// a resizable monospaced view of a report.
#include <QDialog>
#include <QString>
#include <QValidator>
#include <optional>
#include <string>

#include "facade/ARBO_Requests.hpp"
#include "facade/ARBO_RunOptions.hpp"

class QCheckBox;
class QKeyEvent;
class QLabel;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// Whole numbers, or decimals in the locale's form or with '.', as typed into a field.
std::optional<long long> ARBO_parseWhole(const QString& text);
std::optional<double> ARBO_parseDecimal(const QString& text);
// A seed: a whole number from 0 to the largest unsigned.
std::optional<unsigned> ARBO_parseSeed(const QString& text);

// Lets through what can still become a number; Acceptable only for a complete one.
class NumberValidator : public QValidator {
    Q_OBJECT
public:
    NumberValidator(bool whole, QObject* parent) : QValidator(parent), whole_(whole) {}
    State validate(QString& input, int& pos) const override;

private:
    bool whole_;
};

class ReadingOptionsDialog : public QDialog {
    Q_OBJECT
public:
    ReadingOptionsDialog(QWidget* parent);
    void setFile(const QString& path);
    void setOptions(const ARBO_ReadOptions& options);
    // The options as entered, or the reason they cannot be used.
    std::optional<ARBO_ReadOptions> options(QString* problem = nullptr) const;
    QString file() const { return file_; }
    // Closes only with options that can be used; otherwise says why.
    void accept() override;

private:

    QString file_;
    std::string firstLine_;
    bool arff_ = false;  // an ARFF file's first line says nothing of its columns
    QComboBox* separator_;
    QSpinBox* classColumn_;
    QLineEdit* ignoredColumns_;
    QCheckBox* header_;
    QLineEdit* preview_;
};

class ExperimentDialog : public QDialog {
    Q_OBJECT
public:
    ExperimentDialog(QWidget* parent);
    // The suite's own values: 10 x 10 folds, serial, its run settings.
    void resetToSuiteValues();
    // Times, folds, jobs and run fields (unset while they are the suite's own); suite, seed,
    // files and cancel are the caller's.
    ARBO_ExperimentRequest request() const;

private:
    QSpinBox* times_;
    QSpinBox* folds_;
    QComboBox* mode_;
    QSpinBox* jobs_;
    QSpinBox* generations_;
    QSpinBox* populationSize_;
    QSpinBox* sizeWeight_;
    QLineEdit* mutationRate_;
    QLineEdit* crossoverRate_;
};

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    ReportDialog(QWidget* parent);
    void setReport(const QString& title, const QString& text);
    QPlainTextEdit* view() const { return view_; }
    // While set, Esc asks to cancel (cancelRequested) instead of closing the view.
    void setEscapeCancels(bool cancels) { escapeCancels_ = cancels; }

signals:
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* view_;
    bool escapeCancels_ = false;
};

class QSvgRenderer;

// The best tree: as indented text, and as the Graphviz picture when `dot` is installed.
class TreeDialog : public QDialog {
    Q_OBJECT
public:
    TreeDialog(QWidget* parent);
    // `svg` empty: no picture, `note` says why.
    void setTree(const QString& text, const QByteArray& svg, const QString& note);
    QPlainTextEdit* textView() const { return text_; }
    // True when a picture is shown.
    bool hasPicture() const;
    QSize pictureSize() const;

private:
    QPlainTextEdit* text_;
    QWidget* picture_;
    QLabel* note_;
    QSvgRenderer* renderer_;
};
