#include "stats/ARBO_ComparisonReport.hpp"

#include <algorithm>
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

// The data sets' file names without their folders where those tell them apart, for column heads.
std::vector<std::string> shortNames(const ARBO_Comparison& c) {
    std::vector<std::string> names;
    for (const auto& d : c.datasets) {
        const std::size_t slash = d.data.find_last_of("/\\");
        names.push_back(slash == std::string::npos ? d.data : d.data.substr(slash + 1));
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j)
            if (names[i] == names[j]) {
                names.clear();
                for (const auto& d : c.datasets) names.push_back(d.data);
                return names;
            }
    return names;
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
        out << "\n" << d.data << ": ";
        if (d.paired)
            out << d.runs << " paired fold runs (task streams); corrected resampled t-test, test/train "
                << format("%.4f", d.testToTrain) << "\n";
        else
            out << d.runs << " fold runs of " << c.baseline
                << " (serial: every block ran on its own partitions, so the folds are not paired); Welch's t-test\n";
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
        out << pad("learner", w, false) << pad("avg rank", 10) << pad("Wilcoxon p", 12) << pad("Holm p", 9) << "\n";
        for (std::size_t j = 0; j < a.learners.size(); ++j) {
            out << pad(a.learners[j], w, false) << pad(format("%.3f", a.ranks[j]), 10);
            bool found = false;
            for (const auto& wr : a.wilcoxon)
                if (wr.learner == a.learners[j]) {
                    out << pad(pText(wr.test.p), 12) << pad(pText(wr.pHolm), 9);
                    found = true;
                }
            out << (found ? "" : "    baseline") << "\n";
        }
        const std::size_t k = a.learners.size();
        out << "Friedman chi-square " << format("%.3f", a.friedman.statistic) << " (df "
            << format("%g", a.friedman.degreesOfFreedom) << "), p " << pText(a.friedman.p) << "\n";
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
        out << (i ? ",\n  " : "\n  ") << "{\"data\": " << jsonString(d.data) << ", \"paired\": " << (d.paired ? "true" : "false")
            << ", \"runs\": " << d.runs << ", \"test_to_train\": " << (d.paired ? jsonNumber(d.testToTrain) : "null")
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
            << ", \"p\": " << jsonNumber(w.test.p) << ", \"p_holm\": " << jsonNumber(w.pHolm) << "}";
    }
    out << "]}}\n";
    return out.str();
}

std::string ARBO_ComparisonReport::latex(const ARBO_Comparison& c) {
    std::ostringstream out;
    const bool ranks = c.across.has_value();
    out << "% needs \\usepackage{booktabs}\n\\begin{table}\n\\centering\n\\begin{tabular}{l";
    for (std::size_t i = 0; i < c.datasets.size(); ++i) out << "r";
    out << (ranks ? "r" : "") << "}\n\\toprule\nLearner";
    for (const auto& name : shortNames(c)) out << " & " << latexEscape(name);
    out << (ranks ? " & Avg.\\ rank" : "") << " \\\\\n\\midrule\n";
    std::vector<std::string> learners;
    for (const auto& d : c.datasets)
        for (const auto& l : d.learners)
            if (std::find(learners.begin(), learners.end(), l.learner) == learners.end()) learners.push_back(l.learner);
    for (const auto& name : learners) {
        out << latexEscape(name);
        for (const auto& d : c.datasets) {
            out << " & ";
            for (const auto& l : d.learners) {
                if (l.learner != name) continue;
                out << "$" << format("%.2f", 100 * l.mean) << " \\pm " << format("%.2f", 100 * l.sd) << "$";
                if (l.mark == ARBO_Mark::Better) out << " $\\circ$";
                if (l.mark == ARBO_Mark::Worse) out << " $\\bullet$";
            }
        }
        if (ranks) {
            out << " & ";
            const auto& a = *c.across;
            for (std::size_t j = 0; j < a.learners.size(); ++j)
                if (a.learners[j] == name) out << format("%.2f", a.ranks[j]);
        }
        out << " \\\\\n";
    }
    out << "\\bottomrule\n\\end{tabular}\n\\caption{Accuracy in percent (mean $\\pm$ SD over the fold runs); "
        << "$\\circ$/$\\bullet$: significantly better/worse than " << latexEscape(c.baseline) << " at $\\alpha = "
        << format("%g", c.alpha) << "$";
    if (ranks)
        out << ". Friedman $p = " << format("%.3g", c.across->friedman.p) << "$, Iman--Davenport $p = "
            << format("%.3g", c.across->imanDavenport.p) << "$, Nemenyi CD $= "
            << format("%.3f", c.across->criticalDifference) << "$";
    out << ".}\n\\end{table}\n";
    return out.str();
}
