// The continuation table: the fixed-width number fields, the heading and row
// columns chosen by the options, and the monitored elements of an -i file.
#include <gtest/gtest.h>

#include <sstream>

#include "continuation_support.h"

namespace {

using continuation_test::runTable;

TEST(ContinuationTable, NumberFieldsFillTheirWidthWithTheDecimalsThatFit) {
    struct Case {
        int pad, width, decimals;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, 6, 4, 1.23456, "1.2346"},  {0, 6, 4, 0.5, ".50000"},     {0, 6, 4, 123.456, "123.46"},
        {0, 6, 4, 1e-7, "0.0000"},     {0, 6, 4, 0.0, "0.0000"},     {0, 6, 4, 1e6, "99999."},
        {0, 6, 4, -1e6, "-9999."},     {0, 6, 4, -0.001, "-.0010"},  {0, 6, 4, 12.7, "12.700"},
        {0, 6, 2, 12.7, "12.700"},     {0, 6, 2, -12.7, "-12.70"},   {0, 8, 2, 1234.5, "1234.500"},
        {2, 6, 4, 1.0, "  1.0000"},    {0, 10, 4, 3.25, "3.25000000"}, {0, 6, 0, 12.0, "12.000"},
        {0, 2, 0, -5.0, "*"},          {0, 1, 0, -5.0, "*"},          {0, 1, 4, -5.0, "*"},
        {0, 1, 0, 5.0, "5"},           {0, 2, 4, 0.26, ".3"},         {0, 6, 4, 99999.4, "99999."},
        {0, 6, 4, -0.00001, "0.0000"}, {0, -6, -4, 1.23456, "1.2346"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        Solver::WriteNumberField(out, c.pad, c.width, c.decimals, c.value);
        EXPECT_EQ(out.str(), c.text) << c.width << "," << c.decimals << " of " << c.value;
    }
}

// Two buses: a swing bus and a load bus (20 MW, 10 Mvar) fed through a lossless line.
std::string twoBusCase() {
    return writeTempFile("ct2.cdf",
                         cdfText({{1, "SWING", 3, 1.0}, {2, "LOAD", 0, 1.0, 0.0, 20.0, 10.0}}, {{1, 2, 0.0, 0.5}}));
}

TEST(ContinuationTable, HeadingColumnsFollowTheOptions) {
    const std::string casePath = twoBusCase();
    const std::string increase = writeTempFile("ct2q.k", "2 0 0 1.0 0.5 0\n");
    struct Case {
        std::vector<std::string> options;
        const char* heading;  // up to the first row
    };
    const Case cases[] = {
        {{}, "L.F.\tV2    \tV1    \t\n"},
        {{"-m"}, "% L.F.\tV2    \tV1    \t\nx=[\n"},
        {{"-O"}, "L.F.\tV2    \tV1    \tVac\t\n"},
        {{"-O8"}, "L.F.\tV2    \tV1    \tVac\t\t\n"},
        {{"-e"}, "L.F.\tV2    \tV1    \t\n"},
        {{"-f"}, "L.F.\tV2    \tV1    \tVSFone\tVSFbus\tVSFinf\tSF\tTVI_2\t2_Rank\n"},
        {{"-f1"}, "L.F.\tV2    \tV1    \tVSFone\tVSFbus\tVSFinf\tSF\tTVI_2\t2_Rank\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = c.options;
        options.push_back("-z3");
        const auto table = runTable(casePath, increase, options, "-c");
        SCOPED_TRACE(c.heading);
        ASSERT_EQ(table.result, 1);
        const std::string heading = c.heading;
        EXPECT_EQ(table.text.substr(0, heading.size()), heading);
        // Every row has one field per heading column (the -f columns are written
        // after the row's own fields, in front of its line end).
        // Wide fields get a second tab in the heading only, so count its named columns.
        std::size_t columns = 0;
        for (const auto& name : continuation_test::splitTabs(table.lines[0]))
            if (!name.empty()) ++columns;
        ASSERT_EQ(table.rows.size(), 3u);
        for (const auto& row : table.rows) EXPECT_EQ(row.size(), columns) << table.text;
        EXPECT_EQ(table.rows[0][0], "0.0000");
        EXPECT_EQ(table.rows[0][2], "1.0000");
    }
}

TEST(ContinuationTable, SensitivityColumnsOfTheLoadBus) {
    // |dV/dlambda| of the load bus grows towards the nose, so the tangent vector
    // index 1/|dV/dlambda| shrinks from row to row.
    const auto table =
        runTable(twoBusCase(), writeTempFile("ct2q.k", "2 0 0 1.0 0.5 0\n"), {"-f", "-z4", "-k0.1"}, "-c");
    ASSERT_EQ(table.result, 1);
    ASSERT_EQ(table.rows.size(), 4u);
    double previousIndex = 1e30;
    for (std::size_t i = 1; i < table.rows.size(); ++i) {
        const auto& row = table.rows[i];
        ASSERT_EQ(row.size(), 9u);
        EXPECT_EQ(std::stoi(row[4]), 2);  // VSFbus: the only voltage-free bus
        EXPECT_EQ(row[3], row[5]);        // VSFone = VSFinf with one such bus
        EXPECT_EQ(std::stoi(row[8]), 1);  // its rank
        const double index = std::stod(row[7]);
        EXPECT_LT(index, previousIndex);
        previousIndex = index;
    }
}

TEST(ContinuationTable, MonitoredElementsComeFromTheFileInItsOrder) {
    const std::string casePath = TESTDATA_DIR "/ieee14.cdf";
    const std::string increase = writeTempFile("ct14.k", "3 0 0 0.942 0.19 0\n4 0 0 0.478 -0.039 0\n");
    const std::string monitored = writeTempFile("ct14.i",
                                                "12 x\n"
                                                "4 'Bus 4' D\n"
                                                "0 0 QG\n"
                                                "1 0 PG\n"
                                                "99 nosuchbus V\n"
                                                "7\n"
                                                "9 0 PL\n");
    const auto table = runTable(casePath, increase, {"-i" + monitored, "-z2"});
    ASSERT_EQ(table.result, 1);
    EXPECT_EQ(table.lines[0], "L.F.\tV12   \tD4    \tPG1    \tPL9    \tQG\t\t");
    ASSERT_EQ(table.rows.size(), 2u);
    const auto& first = table.rows[0];
    ASSERT_EQ(first.size(), 6u);
    EXPECT_NEAR(std::stod(first[1]), 1.057, 0.01);  // V12
    EXPECT_NEAR(std::stod(first[2]), -10.3, 0.5);   // D4 in degrees
    EXPECT_NEAR(std::stod(first[3]), 232.4, 2.0);   // PG1 in MW
    EXPECT_NEAR(std::stod(first[4]), 29.5, 0.01);   // PL9 in MW
}

}  // namespace
