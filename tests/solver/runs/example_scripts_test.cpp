// The scripts of examples/ against answers known without them: qlimits.awk on
// solutions whose generators are at, beyond or within their reactive limits,
// stop_ratings.awk on a base case with ratings computed by hand and on a -8
// stop, increase.awk's negative-load convention against the case with its
// loads and generation scaled by hand, and nose_plot.py on a table written here.
// Each runs as the guide shows it, with bash in a fresh folder holding a copy of
// examples/ and this build's solvra first on the PATH.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "solver_test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

const fs::path kSourceRoot = fs::path(FIXTURE_DIR).parent_path().parent_path();

struct Shell {
    int status = -1;
    std::string output;  // standard output and standard error
};

class ExampleScripts : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::temp_directory_path() /
                ("solvra-scripts-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(root_);
        folder_ = root_ / "work";
        fs::create_directories(folder_);
        fs::copy(kSourceRoot / "examples", folder_ / "examples", fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(root_); }

    // Runs `command` with bash in the work folder.
    Shell run(const std::string& command) const {
        const fs::path script = root_ / "command.sh", output = root_ / "output.txt";
        {
            std::ofstream out(script, std::ios::binary);
            out << command << '\n';
        }
        const std::string bin = fs::path(SOLVRA_COMMAND).parent_path().string();
        const std::string shell = "cd '" + folder_.string() + "' && PATH='" + bin + "':\"$PATH\" timeout 120 bash '" +
                                  script.string() + "' > '" + output.string() + "' 2>&1";
        const int raw = std::system(shell.c_str());
        return Shell{raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(output)};
    }
    // Runs `command`, which must succeed; its output.
    std::string ok(const std::string& command) const {
        const Shell shell = run(command);
        EXPECT_EQ(shell.status, 0) << command << "\n" << shell.output;
        return shell.output;
    }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(folder_ / name, std::ios::binary);
        out << text;
    }
    std::string read(const std::string& name) const { return readFile(folder_ / name); }

    fs::path root_, folder_;
};

// A command that gives branch FROM-TO of ieee14 (its card in the branch data)
// the rating in columns 51-55.
std::string rated14(const std::string& branch, int mva, const std::string& out) {
    return "awk 'NR > 18 && substr($0, 1, 9) == \"" + branch + "\" { $0 = substr($0, 1, 50) sprintf(\"%5d\", " +
           std::to_string(mva) + ") substr($0, 56) } 1' examples/ieee14.cdf > " + out;
}

TEST_F(ExampleScripts, QLimitsTellsAtALimitFromBeyondIt) {
    struct Row {
        const char* what;
        std::string cdf;
        std::string solve;
        std::string expected;  // the whole output
    };
    const std::vector<Row> rows{
        {"ieee118 with its limits: at them", "ieee118", "solvra -I examples/ieee118.cdf s.sol",
         "   19 at min        -8.00  V 0.9634 (holds 0.9620)\n"
         "   32 at min       -14.00  V 0.9636 (holds 0.9630)\n"
         "   34 at min        -8.00  V 0.9859 (holds 0.9840)\n"
         "   92 at min        -3.00  V 0.9923 (holds 0.9900)\n"
         "  103 at max        40.00  V 1.0007 (holds 1.0100)\n"
         "  105 at min        -8.00  V 0.9660 (holds 0.9650)\n"
         "6 generators at a reactive limit\n"},
        {"ieee118 without limits (-n): the same units past them, holding their voltages", "ieee118",
         "solvra -I -n examples/ieee118.cdf s.sol",
         "   19 below min     -8.00  V 0.9620 (holds 0.9620)  Q -14.27\n"
         "   32 below min    -14.00  V 0.9630 (holds 0.9630)  Q -16.28\n"
         "   34 below min     -8.00  V 0.9840 (holds 0.9840)  Q -20.83\n"
         "   92 below min     -3.00  V 0.9900 (holds 0.9900)  Q -13.96\n"
         "  103 above max     40.00  V 1.0100 (holds 1.0100)  Q 75.42\n"
         "  105 below min     -8.00  V 0.9650 (holds 0.9650)  Q -18.33\n"
         "0 generators at a reactive limit\n"
         "6 generators beyond a reactive limit\n"},
        {"a loading point of ieee14: every limited unit at its maximum, the slack (limits 0 and 0) left out",
         "ieee14", "solvra -I -Kexamples/ieee14.k -L0.5 examples/ieee14.cdf s.sol",
         "    2 at max        50.00  V 0.9938 (holds 1.0450)\n"
         "    3 at max        40.00  V 0.9206 (holds 1.0100)\n"
         "    6 at max        24.00  V 0.9662 (holds 1.0700)\n"
         "    8 at max        24.00  V 0.9984 (holds 1.0900)\n"
         "4 generators at a reactive limit\n"},
        {"the base case of ieee14: none at a limit", "ieee14", "solvra -I examples/ieee14.cdf s.sol",
         "0 generators at a reactive limit\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ok(row.solve);
        EXPECT_EQ(ok("awk -f examples/qlimits.awk examples/" + row.cdf + ".cdf s.sol"), row.expected);
    }
}

// Branch 1-2 of ieee14 carries 156.88 MW and -20.40 MVAr out of bus 1 at 1.0600
// per unit in the base case: 158.20 MVA over 1.06 is 149.25 MVA at 1 per unit,
// more than at bus 2 (155.07 MVA at 1.0450). A rating of 149 is passed, one of
// 150 is not.
TEST_F(ExampleScripts, StopRatingsNamesTheBranchesAtOrPastTheirRating) {
    struct Row {
        int rating;
        std::string above;
        std::string expected;
    };
    const std::vector<Row> rows{
        {149, "", "    1     2 1  at     1   100.17 % of 149 MVA\n1 branches at or past their rating\n"},
        {150, "", "0 branches at or past their rating\n"},
        {150, "-v above=99 ", "    1     2 1  at     1    99.50 % of 150 MVA\n0 branches at or past their rating\n"},
        {0, "-v above=0 ", "0 branches at or past their rating\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("rating " + std::to_string(row.rating) + " " + row.above);
        ok(rated14("   1    2", row.rating, "rated.cdf") + " && solvra -I rated.cdf rated.sol");
        EXPECT_EQ(ok("awk " + row.above + "-f examples/stop_ratings.awk rated.cdf rated.sol"), row.expected);
    }
}

// The -8 stop of ieee14 with branch 2-3 rated 90 MVA: at the last row's lambda
// the script names that branch alone, at the row before it names none.
TEST_F(ExampleScripts, StopRatingsNamesTheBranchThatStoppedAContinuation) {
    ok(rated14("   2    3", 90, "rated.cdf") + " && solvra -I -Kexamples/ieee14.k -8 -crated.cpf rated.cdf");
    const std::string at = "solvra -I -Kexamples/ieee14.k -L$(tail -n ";
    const std::string stop = ok(at + "1 rated.cpf | cut -f1) rated.cdf stop.sol && "
                                  "awk -f examples/stop_ratings.awk rated.cdf stop.sol");
    EXPECT_EQ(stop.rfind("    2     3 1  at ", 0), 0u) << stop;
    EXPECT_NE(stop.find("1 branches at or past their rating\n"), std::string::npos) << stop;
    EXPECT_EQ(ok(at + "2 rated.cpf | head -n 1 | cut -f1) rated.cdf before.sol && "
                      "awk -f examples/stop_ratings.awk rated.cdf before.sol"),
              "0 branches at or past their rating\n");
}

// Every load and every voltage-holding unit's scheduled MW times 1 + lambda,
// written into the case: the loading point of the negative-load shares at
// lambda must be that case's base case, bus for bus and branch for branch (the
// solution files differ only in how a bus's injection is split between its
// generation and its load).
const char* const kScaleCase = R"(awk -v f=$1 '
/^BUS DATA/ { b = 1; print; next }
/^-999/ { b = 0 }
b && length($0) > 67 {
    t = substr($0, 25, 2) + 0
    $0 = substr($0, 1, 40) sprintf("%9.3f%9.3f", substr($0, 41, 9) * f, substr($0, 50, 9) * f) \
        (t == 2 ? sprintf("%9.3f", substr($0, 59, 9) * f) : substr($0, 59, 9)) substr($0, 68)
}
{ print }' $2)";
const char* const kWithoutInjections =
    R"(awk '{ if (substr($0, 1, 8) ~ /^[ 0-9][0-9] [ 0-9][ 0-9][ 0-9][0-9] $/) $0 = substr($0, 1, 23) substr($0, 41); print }')";

TEST_F(ExampleScripts, NegativeLoadSharesAreTheScaledGenerationOfTheCase) {
    struct Records {
        const char* cdf;
        std::vector<std::string> lines;  // records the file must hold, worked out from the case
        bool whole;                      // the lines are the whole file
    };
    const std::vector<Records> records{
        // slack bus 1; bus 2 generates 40 MW with no load; loads at 3 and 4
        {"four-bus", {"1 0 1 0 0 0", "2 0 0 -0.4 0 0", "3 0 0 0.9 0.3 0", "4 0 0 0.2 0.1 0"}, true},
        // bus 2: 21.7 MW of load, 40 MW of generation; bus 3 a condenser with load
        {"ieee14",
         {"1 0 1 0 0 0", "2 0 0 -0.183 0.127 0", "3 0 0 0.942 0.19 0", "4 0 0 0.478 -0.039 0", "5 0 0 0.076 0.016 0",
          "6 0 0 0.112 0.075 0", "9 0 0 0.295 0.166 0", "10 0 0 0.09 0.058 0", "11 0 0 0.035 0.018 0",
          "12 0 0 0.061 0.016 0", "13 0 0 0.135 0.058 0", "14 0 0 0.149 0.05 0"},
         true},
        // 10: 450 MW, no load; 12: 47 MW of load and 85 of generation; 69 the
        // slack, whose own schedule stays out; 116 generates -184 MW (a load)
        {"ieee118",
         {"1 0 0 0.51 0.27 0", "10 0 0 -4.5 0 0", "12 0 0 -0.38 0.1 0", "69 0 1 0 0 0", "116 0 0 1.84 0 0"},
         false},
    };
    for (const Records& r : records) {
        SCOPED_TRACE(r.cdf);
        const std::string file =
            ok(std::string("awk -v share=mw-slack-losses -f examples/increase.awk examples/") + r.cdf + ".cdf");
        std::string expected;
        for (const std::string& line : r.lines) {
            expected += line + "\n";
            if (!r.whole) {
                EXPECT_NE(("\n" + file).find("\n" + line + "\n"), std::string::npos) << line << "\n" << file;
            }
        }
        if (r.whole) {
            EXPECT_EQ(file, expected);
        }
    }

    write("scale.sh", kScaleCase);
    struct Point {
        std::string cdf, lambda, factor;
    };
    for (const auto& [cdf, lambda, factor] :
         std::vector<Point>{{"ieee14", "0.5", "1.5"}, {"ieee118", "0.2", "1.2"}, {"ieee118", "0.6", "1.6"}}) {
        SCOPED_TRACE(cdf + " at lambda " + lambda);
        ok("bash scale.sh " + factor + " examples/" + cdf + ".cdf > scaled.cdf && solvra -I scaled.cdf scaled.sol");
        ok("awk -v share=mw-slack-losses -f examples/increase.awk examples/" + cdf + ".cdf > load.k && "
           "solvra -I -Kload.k -L" + lambda + " examples/" + cdf + ".cdf point.sol");
        EXPECT_NE(read("scaled.sol"), read("point.sol"));  // the generation and load fields differ
        EXPECT_EQ(ok(std::string(kWithoutInjections) + " scaled.sol"), ok(std::string(kWithoutInjections) + " point.sol"));
    }
}

// A table as -H writes it: a system total (heading followed by two tabs), rows
// ending with a tab, an empty line at a switch and a last row without a line end.
const char* const kTable =
    "L.F.\tV3    \tV7    \tPL\t\t\n"
    "0.0000\t1.0000\t.98000\t100.0000\t\n"
    ".50000\t.95000\t.90000\t150.0000\t\n"
    "\n"
    "1.0000\t.85000\t.75000\t200.0000\t\n"
    ".90000\t.70000\t.60000\t190.0000\t";

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ExampleScripts, NosePlotDrawsColumnsWithTicksAgainstLambdaOrTotalMW) {
    write("t.cpf", kTable);
    write("m.cpf", std::string("% ") + std::string(kTable).insert(std::string(kTable).find('\n') + 1, "x=[\n"));
    struct Row {
        std::string arguments;
        std::string printed;
        std::vector<std::string> ticks;  // tick labels along both axes
        int lines;
    };
    const std::vector<Row> rows{
        {"t.cpf V3 o.svg", "o.svg: V3 against L.F., 4 points, largest L.F. 1 at V3 0.85\n",
         {">0.0<", ">0.2<", ">0.8<", ">1.0<", ">0.70<", ">0.85<"}, 1},
        {"t.cpf V3,V7 o.svg", "o.svg: V3,V7 against L.F., 4 points, largest L.F. 1 at V3 0.85, V7 0.75\n",
         {">0.0<", ">1.0<", ">0.6<", ">0.8<", ">V7<"}, 2},
        {"m.cpf V3,V7 o.svg", "o.svg: V3,V7 against L.F., 4 points, largest L.F. 1 at V3 0.85, V7 0.75\n",
         {">0.0<", ">1.0<"}, 2},
        {"t.cpf V7 o.svg PL", "o.svg: V7 against PL, 4 points, largest PL 200 at V7 0.75\n",
         {">100<", ">120<", ">200<", ">PL (MW)<"}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        EXPECT_EQ(ok("python3 examples/nose_plot.py " + row.arguments), row.printed);
        const std::string svg = read("o.svg");
        EXPECT_EQ(count(svg, "<polyline"), row.lines);
        for (const std::string& tick : row.ticks) EXPECT_NE(svg.find(tick), std::string::npos) << tick;
        EXPECT_NE(svg.find("nose "), std::string::npos);
    }
    const Shell missing = run("python3 examples/nose_plot.py t.cpf V3,V9 o.svg");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.output, "t.cpf: no column V9 (columns: L.F. V3 V7 PL)\n");
}

}  // namespace
