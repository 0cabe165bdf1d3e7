#include "stats/ARBO_ComparisonReport.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

std::string format(const char* pattern, double value) {
    if (value == 0.0) value = 0.0;  // no "-0.000"
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

std::string pad(const std::string& s, std::size_t width, bool right = true) {
    if (s.size() >= width) return s;
    return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

std::string pText(double p) { return p < 0.0001 ? "<0.0001" : format("%.4f", p); }

std::string jsonNumber(double x) {
    if (!std::isfinite(x)) return "null";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
    return ec == std::errc() ? std::string(buffer, end) : "null";
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string latexEscape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '_': case '%': case '&': case '#': case '$': case '{': case '}': out += '\\'; out += c; break;
        case '\\': out += "\\textbackslash{}"; break;
        case '^': out += "\\textasciicircum{}"; break;
        case '~': out += "\\textasciitilde{}"; break;
        default: out += c;
        }
    }
    return out;
}

std::size_t nameWidth(const ARBO_Comparison& c) {
    std::size_t w = 8;
    for (const auto& d : c.datasets)
        for (const auto& l : d.learners) w = std::max(w, l.learner.size());
    return w + 2;
}

}  // namespace

const char* ARBO_ComparisonReport::markName(ARBO_Mark mark) {
    switch (mark) {
    case ARBO_Mark::Better: return "better";
    case ARBO_Mark::Worse: return "worse";
    case ARBO_Mark::Tie: return "tie";
    case ARBO_Mark::None: break;
    }
    return "";
}

std::string ARBO_ComparisonReport::text(const ARBO_Comparison& c) {
    std::ostringstream out;
    const std::size_t w = nameWidth(c);
    out << "Suite " << c.suite << ": accuracy against " << c.baseline << ", alpha " << format("%g", c.alpha) << "\n";
    for (const auto& d : c.datasets) {
        out << "\n" << d.name << ": ";
        if (d.paired)
            out << d.runs << " paired fold runs (task streams); corrected resampled t-test (" << d.test
                << "), test/train " << format("%.4f", d.testToTrain) << "\n";
        else
            out << d.runs << " fold runs of " << c.baseline
                << " (serial: every learner ran on partitions of its own, so the folds are not paired); corrected "
                   "resampled t-test ("
                << d.test << "), test/train " << format("%.4f", d.testToTrain) << "\n";
        out << pad("learner", w, false) << pad("runs", 6) << pad("mean %", 9) << pad("SD %", 8) << pad("t", 9)
            << pad("df", 7) << pad("p", 9) << "  mark\n";
        for (const auto& l : d.learners) {
            out << pad(l.learner, w, false) << pad(std::to_string(l.runs), 6) << pad(format("%.2f", 100 * l.mean), 9)
                << pad(format("%.2f", 100 * l.sd), 8);
            if (l.test)
                out << pad(std::isfinite(l.test->statistic) ? format("%.3f", std::fabs(l.test->statistic) < 5e-4 ? 0.0 : l.test->statistic)
                                                            : (l.test->statistic > 0 ? "inf" : "-inf"),
                           9)
                    << pad(format("%.1f", l.test->degreesOfFreedom), 7) << pad(pText(l.test->p), 9) << "  "
                    << markName(l.mark) << "\n";
            else
                out << pad("", 25) << "  baseline\n";
        }
    }
    if (c.across) {
        const auto& a = *c.across;
        out << "\nAcross " << c.datasets.size() << " data sets (mean accuracy per data set, rank 1 = best):\n";
        out << pad("learner", w, false) << pad("avg rank", 10) << pad("Wilcoxon p", 12) << pad("Holm p", 9)
            << "  Wilcoxon method\n";
        for (std::size_t j = 0; j < a.learners.size(); ++j) {
            out << pad(a.learners[j], w, false) << pad(format("%.3f", a.ranks[j]), 10);
            bool found = false;
            for (const auto& wr : a.wilcoxon)
                if (wr.learner == a.learners[j]) {
                    out << pad(pText(wr.test.p), 12) << pad(pText(wr.pHolm), 9) << "  " << wr.test.method;
                    found = true;
                }
            out << (found ? "" : "    baseline") << "\n";
        }
        const std::size_t k = a.learners.size();
        out << "Friedman chi-square " << format("%.3f", a.friedman.statistic) << " (df "
            << format("%g", a.friedman.degreesOfFreedom) << (a.friedman.method.empty() ? "" : ", " + a.friedman.method)
            << "), p " << pText(a.friedman.p) << "\n";
        out << "Iman-Davenport F "
            << (std::isfinite(a.imanDavenport.statistic) ? format("%.3f", a.imanDavenport.statistic) : "inf") << " (df "
            << format("%g", a.imanDavenport.degreesOfFreedom) << ", " << format("%g", a.imanDavenport.degreesOfFreedom2)
            << "), p " << pText(a.imanDavenport.p) << "\n";
        out << "Nemenyi critical difference " << format("%.3f", a.criticalDifference) << " (q " << format("%.3f", a.q)
            << ", " << k << " learners, " << c.datasets.size() << " data sets)\n";
        if (!c.notes.empty()) {
            out << "Not in every data set, left out across them:";
            for (const auto& n : c.notes) out << " " << n;
            out << "\n";
        }
    }
    return out.str();
}

std::string ARBO_ComparisonReport::json(const ARBO_Comparison& c) {
    std::ostringstream out;
    out << "{\"suite\": " << jsonString(c.suite) << ", \"baseline\": " << jsonString(c.baseline)
        << ", \"alpha\": " << jsonNumber(c.alpha) << ",\n \"datasets\": [";
    for (std::size_t i = 0; i < c.datasets.size(); ++i) {
        const auto& d = c.datasets[i];
        out << (i ? ",\n  " : "\n  ") << "{\"data\": " << jsonString(d.data) << ", \"name\": " << jsonString(d.name)
            << ", \"paired\": " << (d.paired ? "true" : "false") << ", \"runs\": " << d.runs
            << ", \"test\": " << jsonString(d.test) << ", \"test_to_train\": " << jsonNumber(d.testToTrain)
            << ", \"learners\": [";
        for (std::size_t j = 0; j < d.learners.size(); ++j) {
            const auto& l = d.learners[j];
            out << (j ? ",\n    " : "\n    ") << "{\"learner\": " << jsonString(l.learner) << ", \"runs\": " << l.runs
                << ", \"mean\": " << jsonNumber(l.mean) << ", \"sd\": " << jsonNumber(l.sd);
            if (l.test)
                out << ", \"t\": " << jsonNumber(l.test->statistic) << ", \"df\": " << jsonNumber(l.test->degreesOfFreedom)
                    << ", \"p\": " << jsonNumber(l.test->p) << ", \"mark\": \"" << markName(l.mark) << "\"}";
            else
                out << ", \"t\": null, \"df\": null, \"p\": null, \"mark\": null}";
        }
        out << "]}";
    }
    out << "],\n \"across\": ";
    if (!c.across) {
        out << "null}\n";
        return out.str();
    }
    const auto& a = *c.across;
    out << "{\"datasets\": " << c.datasets.size() << ", \"learners\": [";
    for (std::size_t j = 0; j < a.learners.size(); ++j) out << (j ? ", " : "") << jsonString(a.learners[j]);
    out << "],\n  \"ranks\": {";
    for (std::size_t j = 0; j < a.learners.size(); ++j)
        out << (j ? ", " : "") << jsonString(a.learners[j]) << ": " << jsonNumber(a.ranks[j]);
    out << "},\n  \"friedman\": " << jsonNumber(a.friedman.statistic) << ", \"friedman_p\": " << jsonNumber(a.friedman.p)
        << ", \"friedman_ties_corrected\": " << (a.friedman.method.empty() ? "false" : "true")
        << ", \"iman_davenport\": " << jsonNumber(a.imanDavenport.statistic)
        << ", \"iman_davenport_p\": " << jsonNumber(a.imanDavenport.p) << ",\n  \"q\": " << jsonNumber(a.q)
        << ", \"critical_difference\": " << jsonNumber(a.criticalDifference) << ", \"groups\": [";
    for (std::size_t g = 0; g < a.groups.size(); ++g) {
        out << (g ? ", [" : "[");
        for (std::size_t m = 0; m < a.groups[g].size(); ++m) out << (m ? ", " : "") << jsonString(a.learners[a.groups[g][m]]);
        out << "]";
    }
    out << "],\n  \"wilcoxon\": [";
    for (std::size_t i = 0; i < a.wilcoxon.size(); ++i) {
        const auto& w = a.wilcoxon[i];
        out << (i ? ",\n    " : "\n    ") << "{\"learner\": " << jsonString(w.learner) << ", \"w\": " << jsonNumber(w.test.statistic)
            << ", \"p\": " << jsonNumber(w.test.p) << ", \"p_holm\": " << jsonNumber(w.pHolm)
            << ", \"method\": " << jsonString(w.test.method) << "}";
    }
    out << "]}}\n";
    return out.str();
}

std::string ARBO_ComparisonReport::latex(const ARBO_Comparison& c) {
    std::ostringstream out;
    const bool ranks = c.across.has_value();
    std::vector<std::string> learners;
    for (const auto& d : c.datasets)
        for (const auto& l : d.learners)
            if (std::find(learners.begin(), learners.end(), l.learner) == learners.end()) learners.push_back(l.learner);
    std::string suite;
    for (const char ch : c.suite)
        if (std::isalnum(static_cast<unsigned char>(ch))) suite.push_back(ch);
    std::string label = "tab:arbo-accuracy";
    if (!suite.empty()) label.append("-suite").append(suite);

    out << "% needs \\usepackage{booktabs} and \\usepackage{graphicx}\n\\begin{table}\n\\centering\n"
        << "\\caption{Accuracy in percent (mean $\\pm$ SD over the fold runs) per data set; $\\circ$/$\\bullet$: "
           "significantly better/worse than "
        << latexEscape(c.baseline) << " by the corrected resampled $t$-test at $\\alpha = " << format("%g", c.alpha) << "$";
    if (ranks)
        out << ". Average rank over " << c.datasets.size() << " data sets (1 = best); Friedman $p = "
            << format("%.3g", c.across->friedman.p) << "$, Iman--Davenport $p = " << format("%.3g", c.across->imanDavenport.p)
            << "$, Nemenyi CD $= " << format("%.3f", c.across->criticalDifference) << "$";
    out << ".}\n\\label{" << label << "}\n\\footnotesize\n\\setlength{\\tabcolsep}{3pt}\n"
        // Shrinks only a table wider than the column.
        << "\\resizebox{\\ifdim\\width>\\linewidth\\linewidth\\else\\width\\fi}{!}{%\n"
        // Per learner: the mean right-aligned, the SD right-aligned after the ±, the mark in a
        // column of its own, so that marked and unmarked cells line up.
        << "\\begin{tabular}{@{}l*{" << learners.size() << "}{r@{\\,$\\pm$\\,}r@{\\,}l}@{}}\n\\toprule\nData set";
    for (const auto& name : learners) {
        // Long names wrap at their underscores into a stacked head.
        std::vector<std::string> lines{""};
        std::string piece;
        const auto flush = [&] {
            if (!lines.back().empty() && lines.back().size() + piece.size() > 10) lines.emplace_back();
            lines.back() += piece;
            piece.clear();
        };
        for (const char ch : name) {
            piece += ch;
            if (ch == '_') flush();
        }
        flush();
        out << " & \\multicolumn{3}{c}{";
        if (lines.size() == 1) {
            out << latexEscape(lines[0]);
        } else {
            out << "\\begin{tabular}[b]{@{}c@{}}";
            for (std::size_t i = 0; i < lines.size(); ++i) out << (i ? "\\\\" : "") << latexEscape(lines[i]);
            out << "\\end{tabular}";
        }
        out << "}";
    }
    out << " \\\\\n\\midrule\n";
    std::vector<int> better(learners.size(), 0), worse(learners.size(), 0), tie(learners.size(), 0);
    for (const auto& d : c.datasets) {
        out << latexEscape(d.name);
        for (std::size_t j = 0; j < learners.size(); ++j) {
            const auto l = std::find_if(d.learners.begin(), d.learners.end(),
                                        [&](const ARBO_LearnerSummary& x) { return x.learner == learners[j]; });
            if (l == d.learners.end()) {
                out << " & \\multicolumn{3}{c}{--}";
                continue;
            }
            out << " & " << format("%.1f", 100 * l->mean) << " & " << format("%.1f", 100 * l->sd) << " & ";
            if (l->mark == ARBO_Mark::Better) out << "$\\circ$", ++better[j];
            else if (l->mark == ARBO_Mark::Worse) out << "$\\bullet$", ++worse[j];
            else if (l->mark == ARBO_Mark::Tie) ++tie[j];
        }
        out << " \\\\\n";
    }
    out << "\\midrule\n$\\circ$/\\,/$\\bullet$";
    for (std::size_t j = 0; j < learners.size(); ++j) {
        out << " & \\multicolumn{3}{c}{";
        if (learners[j] == c.baseline) out << "--";
        else out << "(" << better[j] << "/" << tie[j] << "/" << worse[j] << ")";
        out << "}";
    }
    out << " \\\\\n";
    if (ranks) {
        out << "Average rank";
        const auto& a = *c.across;
        for (const auto& name : learners) {
            out << " & \\multicolumn{3}{c}{";
            const auto it = std::find(a.learners.begin(), a.learners.end(), name);
            if (it == a.learners.end()) out << "--";
            else out << format("%.2f", a.ranks[static_cast<std::size_t>(it - a.learners.begin())]);
            out << "}";
        }
        out << " \\\\\n";
    }
    out << "\\bottomrule\n\\end{tabular}}\n\\end{table}\n";
    return out.str();
}
