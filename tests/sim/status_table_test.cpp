// The status codes as the manual's table states them, against their one list in QZTM6150Sim.h
// and the module's texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "module/status_text.h"
#include "status_sources.h"

namespace qztsim {
namespace {

// "0x0202 QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE": a code and its name, the number normalised.
std::string code_and_name(const std::string& number, const std::string& name) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04lx", std::stoul(number, nullptr, 16));
    return code + (" " + name);
}

struct ManualRow {
    std::string code_and_name;
    uint32_t status;
    std::string text;
};

// The header's enumerators, "QZTM6150SIM_NAME = 0x0000", in their order.
std::vector<std::string> header_codes() {
    const std::regex enumerator(R"((QZTM6150SIM_[A-Z_]+)\s*=\s*0x([0-9A-Fa-f]+))");
    std::vector<std::string> codes;
    const std::string text(kStatusHeaderText);
    for (std::sregex_iterator it(text.begin(), text.end(), enumerator), end; it != end; ++it) {
        codes.push_back(code_and_name((*it)[2], (*it)[1]));
    }
    return codes;
}

// The rows "| `0x0000` | `QZTM6150SIM_NAME` | text | when |" of the manual's table.
std::vector<ManualRow> manual_rows() {
    const std::regex row(
        R"(\n\| `0x([0-9A-Fa-f]+)` \| `(QZTM6150SIM_[A-Z_]+)` \| ([^|]*[^| ]) \|)");
    std::vector<ManualRow> rows;
    const std::string text(kStatusManualText);
    for (std::sregex_iterator it(text.begin(), text.end(), row), end; it != end; ++it) {
        rows.push_back({code_and_name((*it)[1], (*it)[2]),
                        static_cast<uint32_t>(std::stoul((*it)[1], nullptr, 16)), (*it)[3]});
    }
    return rows;
}

// Guards: a code renumbered, renamed, added or dropped on one side only, and a text changed in
// the module or in the manual alone.
TEST(StatusCodes, TheManualsTableHoldsTheHeadersCodesAndTheModulesTexts) {
    const std::vector<ManualRow> rows = manual_rows();
    std::vector<std::string> manual_codes;
    for (const ManualRow& row : rows) {
        manual_codes.push_back(row.code_and_name);
    }
    ASSERT_FALSE(manual_codes.empty());
    EXPECT_EQ(manual_codes, header_codes());
    for (const ManualRow& row : rows) {
        SCOPED_TRACE(row.code_and_name);
        EXPECT_EQ(row.text, status_text(row.status));
    }
}

}  // namespace
}  // namespace qztsim
