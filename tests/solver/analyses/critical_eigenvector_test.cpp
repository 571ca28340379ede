// The critical eigenvector by inverse iteration against a dense eigen-solve
// written here: on a loaded two-bus case the Jacobian is
//   [1 0 a b; 0 1 c d; 0 0 e f; 0 0 g h]
// (the slack's rows carry its unit generation unknowns), so the eigenvalue of
// smallest magnitude is that of the 2x2 block and both eigenvectors follow in
// closed form. Also the -y file through the library entry.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "case_run.h"

namespace {

using Dense = std::array<std::array<double, 5>, 5>;  // 1-based 4x4

// Solves the two-bus case (bus 2 loaded near its nose) and returns its
// Jacobian, assembled alone at the solved state, as a dense matrix.
Dense solvedJacobian(CaseRun& run) {
    EXPECT_EQ(run.solve(), "");
    Solver& s = run.s;
    EXPECT_EQ(s.PowerFlowOrder(), 4);
    s.ClearMatrix(s.jacobian.get(), s.rowToStep.get(), s.columnToStep.get(), s.stepToRow.get(), s.stepToColumn.get());
    int status = 0;
    s.AssembleNetworkEquations(s.jacobian.get(), &status, 0, 1, 0);
    Dense j{};
    for (int row = 1; row <= 4; ++row)
        for (SparseElement* e = s.jacobian->rowHeads[row]; e; e = e->nextInRow) j[e->row][e->column] += e->value;
    s.savedState.assign(5, 0.0);
    return j;
}

std::array<double, 5> normalised(std::array<double, 5> v) {
    double largest = 0.0;
    for (int i = 1; i <= 4; ++i) largest = std::max(largest, std::fabs(v[i]));
    for (int i = 1; i <= 4; ++i) v[i] /= largest;
    return v;
}

// Eigenvalue of smallest magnitude of the lower 2x2 block, and the left and
// right eigenvectors of the whole matrix for it.
struct Eigen {
    double mu;
    std::array<double, 5> left, right;
};

Eigen denseEigen(const Dense& j) {
    const double e = j[3][3], f = j[3][4], g = j[4][3], h = j[4][4];
    const double trace = e + h, det = e * h - f * g, disc = trace * trace - 4.0 * det;
    EXPECT_GT(disc, 0.0);
    const double mu1 = 0.5 * (trace + std::sqrt(disc)), mu2 = 0.5 * (trace - std::sqrt(disc));
    Eigen out{};
    out.mu = std::fabs(mu1) < std::fabs(mu2) ? mu1 : mu2;
    // Left: J^T w = mu w gives w1 = w2 = 0 (mu is not 1) and (e - mu) w3 + g w4 = 0.
    out.left = normalised({0, 0, 0, g, out.mu - e});
    // Right: block z with (e - mu) z1 + f z2 = 0; the slack rows follow.
    const double z1 = f, z2 = out.mu - e;
    out.right = normalised({0, (j[1][3] * z1 + j[1][4] * z2) / (out.mu - 1.0),
                            (j[2][3] * z1 + j[2][4] * z2) / (out.mu - 1.0), z1, z2});
    return out;
}

std::string twoBusCase() {
    return cdfText({{1, "SOURCE", 3, 1.0, 0, 0, 0, 0, 0, 1.0, 0, 0}, {2, "LOAD", 0, 1.0, 0, 70, 10}},
                   {{1, 2, 0.02, 0.5}});
}

TEST(CriticalEigenvector, LeftAndRightAgainstDenseEigenSolve) {
    struct Case {
        int right;
    };
    for (const Case c : {Case{0}, Case{1}}) {
        SCOPED_TRACE(c.right ? "right" : "left");
        CaseRun run(writeTempFile("eig2.cdf", twoBusCase()));
        const Dense j = solvedJacobian(run);
        const Eigen expected = denseEigen(j);
        double estimate = 0.0;
        EXPECT_EQ(run.s.ComputeCriticalEigenvector(200, 7, 1e-14, c.right, &estimate), 7);
        const std::vector<double>& w = run.s.savedState;
        const std::array<double, 5>& v = c.right ? expected.right : expected.left;
        // Largest magnitude exactly 1; the sign is the iteration's own.
        double largest = 0.0;
        for (int i = 1; i <= 4; ++i) largest = std::max(largest, std::fabs(w[i]));
        EXPECT_EQ(largest, 1.0);
        const double sign = w[3] * v[3] > 0.0 ? 1.0 : -1.0;
        for (int i = 1; i <= 4; ++i) EXPECT_NEAR(w[i], sign * v[i], 1e-9) << "component " << i;
        EXPECT_NEAR(estimate, std::fabs(expected.mu), 1e-9 * std::fabs(expected.mu));
    }
}

TEST(CriticalEigenvector, PassLimitAndTolerance) {
    CaseRun run(writeTempFile("eig1.cdf", twoBusCase()));
    const Dense j = solvedJacobian(run);
    Solver& s = run.s;
    double estimate = 0.0;

    // One pass from the ones: y = J^-T 1. The slack's rows are unit rows of
    // J^T, so y1 = y2 = 1 reproduce the start and become 0.
    EXPECT_EQ(s.ComputeCriticalEigenvector(0, 3, 1e-5, 0, &estimate), 3);
    const double e = j[3][3], f = j[3][4], g = j[4][3], h = j[4][4];
    const double det = e * h - f * g;
    // Block rows of J^T y = 1: e y3 + g y4 = 1 - a - c, f y3 + h y4 = 1 - b - d.
    const double r3 = 1.0 - j[1][3] - j[2][3], r4 = 1.0 - j[1][4] - j[2][4];
    const double y3 = (h * r3 - g * r4) / det, y4 = (e * r4 - f * r3) / det;
    const double norm = std::max(std::fabs(y3), std::fabs(y4));
    EXPECT_EQ(s.savedState[1], 0.0);
    EXPECT_EQ(s.savedState[2], 0.0);
    EXPECT_NEAR(s.savedState[3], y3 / norm, 1e-12);
    EXPECT_NEAR(s.savedState[4], y4 / norm, 1e-12);
    EXPECT_NEAR(estimate, 1.0 / norm, 1e-12);

    // A tolerance of 1 or more makes no pass at all.
    EXPECT_EQ(s.ComputeCriticalEigenvector(40, 0, 1.0, 0, &estimate), 0);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(s.savedState[i], 1.0);
    EXPECT_EQ(estimate, 1.0);
}

// The -y file of a case with areas and flow regulators: the rows follow the
// layout: an area row after its slack bus, a regulator's row after the bus it
// controls, named with that bus first.
TEST(CriticalEigenvector, FileRowsFollowTheLayout) {
    const std::string vectorFile = tempPath("eig.vec");
    ASSERT_EQ(runSolvra({"-I", "-s", "-y" + vectorFile, FIXTURE_DIR "/two_area_controls.cdf"}), 1);
    std::ifstream in(vectorFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 27u);  // header, 25 rows, closing row
    EXPECT_EQ(lines[0], "25 1");
    EXPECT_EQ(lines.back(), "   0        0 0          ");
    std::vector<std::string> names;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        ASSERT_GE(lines[i].size(), 25u) << lines[i];
        EXPECT_EQ(std::stoi(lines[i].substr(0, 4)), static_cast<int>(i));
        std::string name = lines[i].substr(5, 8);
        names.push_back(name.substr(name.find_first_not_of(' ')));
        EXPECT_LE(std::fabs(std::stod(lines[i].substr(14))), 1.0);
    }
    struct Row {
        int row;
        const char* name;
    };
    const Row expected[] = {{1, "dP1"},  {2, "dQ1"},   {3, "dP1_6"},   {4, "dP2"},    {6, "dP2_5"},
                            {15, "dP7"}, {17, "dPA2"}, {20, "dQ8_10"}, {23, "dQ9_7"}, {25, "dQ10"}};
    for (const Row& r : expected) EXPECT_EQ(names[r.row - 1], r.name) << "row " << r.row;
}

// On ieee57 the two eigenvalues of smallest magnitude are a complex pair, so
// the inverse iteration swings and the -y run says so on its log; on ieee14 it
// converges and the log stays empty.
TEST(CriticalEigenvector, AnUnconvergedVectorIsReported) {
    struct Case {
        const char* name;
        bool warns;
    };
    const Case cases[] = {{"ieee14.cdf", false}, {"ieee57.cdf", true}};
    for (const Case& c : cases) {
        const std::string log = tempPath(std::string("eigwarn_") + c.name + ".log");
        const std::string vectorFile = tempPath(std::string("eigwarn_") + c.name + ".vec");
        std::remove(log.c_str());
        ASSERT_EQ(runSolvra({"-I", "-l" + log, "-y" + vectorFile, std::string(TESTDATA_DIR "/") + c.name}), 1);
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("Solvra: warning: critical eigenvector not converged after 41 passes") !=
                      std::string::npos,
                  c.warns)
            << c.name << ": " << text;
    }
}

}  // namespace
