#pragma once
// One machine-readable line per measured workload, beside a benchmark's own
// text: "@figures " and a JSON object with the benchmark's name, the
// workload and its figures by name. bench/speed_goals.py reads these lines
// and sets every figure against its goal. Plain C++: the probe benchmark
// links no Qt.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

struct BenchFigure {
    const char* name;
    double value;
};

inline std::string BenchFiguresJsonText(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

inline void PrintFigures(const char* bench, const std::string& workload, std::initializer_list<BenchFigure> figures)
{
    std::string line = "@figures {\"bench\": " + BenchFiguresJsonText(bench)
                       + ", \"workload\": " + BenchFiguresJsonText(workload);
    for (const BenchFigure& figure : figures) {
        line += ", " + BenchFiguresJsonText(figure.name) + ": ";
        if (std::isfinite(figure.value)) {
            char number[32];
            std::snprintf(number, sizeof number, "%.6g", figure.value);
            line += number;
        } else {
            line += "null"; // JSON has no infinity; a figure that could not be taken
        }
    }
    line += "}\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
