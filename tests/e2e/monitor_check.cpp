// Parsing of the loop's output and trace, then the checks over the samples.
#include "monitor_check.h"

#include <regex>

#include "compare_demo_values.h"

namespace {

// Length of the closing run of samples at one position that the kStandsStill branch of
// CheckMonitor demands.
const std::size_t kStandingSamples = 20;
// Kept as text because ParseReads stores the register exactly as the trace prints it, in decimal.
const char kPositionRegister[] = "257";
const char kCompareRegister[] = "258";

// One printed pair of values, joined with the failure lines that came before it.
struct Sample {
    int32_t position;
    int32_t compare;
    std::vector<std::string> failStatuses;  // hex, from the failure lines printed before it
};

// One traced register read. word is 0 after a failed read, so succeeded has to be looked at before
// word is used.
struct Read {
    std::string reg;
    std::string status;  // hex
    bool succeeded;
    int32_t word;  // when succeeded
};

// Consumes the text from front to back and gives up at the first place that neither pattern
// matches, with why set. Samples parsed up to then stay in the vector.
bool ParseSamples(const std::string& printed, std::vector<Sample>* samples, std::string* why) {
    // A failure line starts with its line ends and has none after it. The greedy digits still stop
    // in time, since what may follow starts with a line end or with "L", neither a hex digit.
    static const std::regex failLine("\n\n Program Fail 0x([0-9a-f]{4,})");
    static const std::regex sampleLines("Logical Position = (-?[0-9]+) \n\\+ COMP  = (-?[0-9]+)\n");
    Sample sample;
    std::smatch match;
    auto at = printed.begin();
    while (at != printed.end()) {
        // match_continuous ties the match to the current place; without it the search would skip
        // over unexpected text and hide it.
        if (std::regex_search(at, printed.end(), match, failLine,
                              std::regex_constants::match_continuous)) {
            sample.failStatuses.push_back(match[1]);
        } else if (std::regex_search(at, printed.end(), match, sampleLines,
                                     std::regex_constants::match_continuous)) {
            // Read through long long, so a number above 2147483647 does not throw here but is
            // narrowed to 32 bits: 4294967295 becomes -1.
            sample.position = static_cast<int32_t>(std::stoll(match[1]));
            sample.compare = static_cast<int32_t>(std::stoll(match[2]));
            samples->push_back(sample);
            // Starts afresh, so that failure lines already counted do not carry over into the next
            // sample.
            sample = Sample();
        } else {
            *why =
                "unexpected text in the loop at: " + std::string(at, printed.end()).substr(0, 80);
            return false;
        }
        at += match.length(0);
    }
    // Statuses still held here have no sample to belong to, so CheckMonitor could not compare them
    // with any reads.
    if (!sample.failStatuses.empty()) {
        *why = "failure line after the last sample";
        return false;
    }
    return true;
}

// Takes calls of a single form, with board 0 and axis 1 fixed in the pattern; another call among
// them fails the parse.
bool ParseReads(const std::vector<std::string>& calls, std::vector<Read>* reads, std::string* why) {
    static const std::regex readCall(
        "QZT6150MotRdReg\\(0, 1, ([0-9]+)\\) = 0x([0-9a-f]+)(?: -> (-?[0-9]+))?");
    for (const std::string& call : calls) {
        std::smatch match;
        if (!std::regex_match(call, match, readCall)) {
            *why = "not a read of the loop: " + call;
            return false;
        }
        // Success is told by the "-> word" part being there, not by the value of the status.
        const bool succeeded = match[3].matched;
        reads->push_back({match[1], match[2], succeeded,
                          succeeded ? static_cast<int32_t>(std::stoll(match[3])) : 0});
    }
    return true;
}

bool IsTableEntryAbove(int32_t compare, int32_t position) {
    return compare % kCompareTableStep_pulses == 0 && compare >= kCompareTableStep_pulses &&
           compare <= kCompareTableLast_pulses && compare > position;
}

}  // namespace

::testing::AssertionResult CheckMonitor(const std::string& printed,
                                        const std::vector<std::string>& loopCalls,
                                        const MonitorExpectation& expected) {
    std::vector<Sample> samples;
    std::vector<Read> reads;
    std::string why;
    if (!ParseSamples(printed, &samples, &why) || !ParseReads(loopCalls, &reads, &why)) {
        return ::testing::AssertionFailure() << why;
    }
    if (samples.empty() || reads.size() != 2 * samples.size()) {
        return ::testing::AssertionFailure()
               << samples.size() << " samples printed, " << reads.size() << " reads traced";
    }
    int32_t position = 0;
    int32_t compare = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& sample = samples[i];
        const Read& positionRead = reads[2 * i];
        const Read& compareRead = reads[2 * i + 1];
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "sample " << i + 1 << " (position " << sample.position << ", compare "
                << sample.compare << "): ";
        if (positionRead.reg != kPositionRegister || compareRead.reg != kCompareRegister) {
            return failure << "reads registers " << positionRead.reg << ", " << compareRead.reg;
        }
        std::vector<std::string> failedStatuses;
        for (const Read* read : {&positionRead, &compareRead}) {
            if (!read->succeeded) {
                failedStatuses.push_back(read->status);
            }
        }
        if (sample.failStatuses != failedStatuses) {
            return failure << "failure lines do not match the failed reads";
        }
        position = positionRead.succeeded ? positionRead.word : position;
        compare = compareRead.succeeded ? compareRead.word : compare;
        if (sample.position != position || sample.compare != compare) {
            return failure << "the words read were " << position << " and " << compare;
        }
        if (i > 0 && sample.position < samples[i - 1].position) {
            return failure << "the position fell";
        }
        const bool last = i + 1 == samples.size();
        const bool endsHere = expected.end == MonitorEnd::kReachesLastEntry && last;
        if (expected.end != MonitorEnd::kNoCompareTable && !endsHere &&
            !IsTableEntryAbove(sample.compare, sample.position)) {
            return failure << "the compare value is no table entry above the position";
        }
    }
    const Sample& last = samples.back();
    switch (expected.end) {
        case MonitorEnd::kReachesLastEntry:
            if (last.position < kCompareTableLast_pulses ||
                last.compare != kCompareTableLast_pulses) {
                return ::testing::AssertionFailure()
                       << "the loop ended at position " << last.position << ", compare "
                       << last.compare;
            }
            break;
        case MonitorEnd::kStandsStill: {
            const std::size_t n = samples.size();
            bool stood = n >= kStandingSamples;
            for (std::size_t i = n >= kStandingSamples ? n - kStandingSamples : 0; i < n; ++i) {
                stood = stood && samples[i].position == expected.standingPosition;
            }
            if (!stood || (n > kStandingSamples && samples[n - kStandingSamples - 1].position ==
                                                       expected.standingPosition)) {
                return ::testing::AssertionFailure()
                       << "the loop did not end after the first " << kStandingSamples
                       << " samples at position " << expected.standingPosition << " (" << n
                       << " samples, last at " << last.position << ")";
            }
            break;
        }
        case MonitorEnd::kNoCompareTable:
            if (samples.size() != 1 || last.compare != 0) {
                return ::testing::AssertionFailure()
                       << samples.size() << " samples, last compare " << last.compare;
            }
            break;
    }
    return ::testing::AssertionSuccess();
}
