// Every refusal of every operation: the status it returns, and that nothing changed.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <ostream>

#include "module_harness.h"

namespace qztsim {
namespace {

// Makes calls that the module must refuse and checks two things for each: the status that comes
// back, and that no board's state differs afterwards. The cases are rows of a table, each holding
// its call as a function of the module. For every row the fixture builds a fresh module and puts
// it into one fixed state at 0 s; the parameterised test then copies all boards, makes the call at
// 1 s and compares. The board constants below name the conditions the fixture sets up, so they and
// its set-up must change together. Two plain tests at the end cover refused settings and a closed
// board with modules of their own.
constexpr uint8_t kOpen = 0;     // open; X moving, Y and Z standing with parameters, U without
constexpr uint8_t kClosed = 1;   // installed, never opened
constexpr uint8_t kMissing = 2;  // not installed
// The lowest number expected to be out of range, so a bound that is off by one shows here; 255,
// the largest a uint8_t holds, is tried separately for the open.
constexpr uint8_t kTooHigh = 16;
// One moving and one standing axis. The pair serves both the calls that take a single axis and
// those refused because any one of the selected axes moves.
constexpr uint32_t kXY = QZT6150_AXIS_X | QZT6150_AXIS_Y;
constexpr uint32_t kPosition = QZT6150_REG_LOGICAL_POSITION;
constexpr uint32_t kCompare = QZT6150_REG_COMPARE_VALUE;
constexpr SpeedParameters kDemo = kDemoParameters;
constexpr double kSetUp_s = 0;    // the fixture's calls, X's move among them
// The fixture's move of 100000 pulses takes about 12.5 s with the demo parameters, so 1 s falls
// well inside it. A time past the end would turn the cases that expect a moving axis into accepted
// calls.
constexpr double kRefused_s = 1;  // every refused call: X still moving

// The event cases fail on the board or the axis selection, so these values decide none of the
// expected statuses.
const EventValues kEvent = {0x10, 0, 0, 0};
// The fixture loads this same table successfully, so a refusal of a call that passes it with count
// 2 comes from another argument.
const int32_t kTable[] = {50, 100};
// Entries must rise strictly: two equal neighbours are refused just as a falling pair is.
const int32_t kEqualEntries[] = {50, 50};
const int32_t kFallingEntries[] = {100, 50};

// Sets the demo parameters, one of them changed to value, on every axis of the open board.
uint32_t set_demo_with(Module& m, int32_t SpeedParameters::*parameter, int32_t value) {
    // Works on a copy, as kDemo is shared by all cases. The fixture has the unchanged set
    // accepted, which leaves the one replaced value as the only fault.
    SpeedParameters parameters = kDemo;
    parameters.*parameter = value;
    // Selects U as well, which has no parameters yet. If values were stored before the refusal,
    // the comparison of the boards would see them there.
    return m.set_axis_parameters(kRefused_s, kOpen, QZT6150_AXIS_ALL, QZT6150_ACC_T_CURVE,
                                 parameters);
}

// One row of the table: a call, and the status it must return. To cover another refusal, add a
// row; the test itself stays as it is.
struct RefusalCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores, as GoogleTest demands.
    const char* name;
    // Takes the module as an argument because the table is built before any fixture exists. The
    // lambdas capture nothing and depend only on constants and on the module handed in.
    std::function<uint32_t(Module&)> call;
    QZTM6150SimStatus expected;
};

// GoogleTest prints a parameter with this operator; without it a failure would show the bytes of
// the struct. It has to stay in the namespace of RefusalCase to be found by argument-dependent
// lookup.
std::ostream& operator<<(std::ostream& out, const RefusalCase& c) {
    return out << c.name;
}

// Supplies a valid address, so a null pointer cannot be the reason for the refusal. The word read
// is dropped, as only the status is judged; the null cases call read_register directly.
uint32_t read_into_word(Module& m, uint8_t board, uint32_t axes, uint32_t reg) {
    uint32_t word = 0;
    return m.read_register(kRefused_s, board, axes, reg, &word);
}

// The counterpart of read_into_word for the axis state: the address is valid and the state is
// discarded.
uint32_t read_state(Module& m, uint8_t board, uint32_t axes) {
    QZTM6150SimAxisState state{};
    return m.get_axis_state(kRefused_s, board, axes, &state);
}

// Apart from the rows with Order in their names, a row is meant to show one fault. The Order rows
// hold two and expect the status of the check that comes first: register 259 with a null address
// gives REGISTER_UNKNOWN. Axes are bits 0 to 3, so 16 selects none that exists. The TopBit rows
// take an accepted value and set bit 31: 0x80000101 is 257 in its low bits, and 0x80000214 is 532.
const RefusalCase kRefusals[] = {
    {"OpenBoardAbove15", [](Module& m) { return m.dev_open(kRefused_s, kTooHigh); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"OpenBoard255", [](Module& m) { return m.dev_open(kRefused_s, 255); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"OpenBoardNotInstalled", [](Module& m) { return m.dev_open(kRefused_s, kMissing); },
     QZTM6150SIM_BOARD_NOT_INSTALLED},
    {"OpenTwice", [](Module& m) { return m.dev_open(kRefused_s, kOpen); },
     QZTM6150SIM_BOARD_ALREADY_OPEN},

    {"CloseBoardAbove15", [](Module& m) { return m.dev_close(kRefused_s, kTooHigh); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"CloseNotOpen", [](Module& m) { return m.dev_close(kRefused_s, kClosed); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"CloseNotInstalled", [](Module& m) { return m.dev_close(kRefused_s, kMissing); },
     QZTM6150SIM_BOARD_NOT_OPEN},

    {"ResetBoardAbove15", [](Module& m) { return m.reset(kRefused_s, kTooHigh); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"ResetNotOpen", [](Module& m) { return m.reset(kRefused_s, kClosed); },
     QZTM6150SIM_BOARD_NOT_OPEN},

    {"ReadBoardAbove15", [](Module& m) { return read_into_word(m, kTooHigh, 1, kPosition); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"ReadNotOpen", [](Module& m) { return read_into_word(m, kClosed, 1, kPosition); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"ReadNoAxis", [](Module& m) { return read_into_word(m, kOpen, 0, kPosition); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ReadAxisBit4", [](Module& m) { return read_into_word(m, kOpen, 16, kPosition); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ReadTwoAxes", [](Module& m) { return read_into_word(m, kOpen, kXY, kPosition); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},
    {"ReadAllAxes", [](Module& m) { return read_into_word(m, kOpen, 15, kPosition); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},
    {"ReadXAndZ", [](Module& m) { return read_into_word(m, kOpen, 0b0101, kPosition); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},
    {"ReadXAndU", [](Module& m) { return read_into_word(m, kOpen, 0b1001, kPosition); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},
    // Guards, here and below: an argument judged on its low bits only.
    {"ReadAxisTopBit", [](Module& m) { return read_into_word(m, kOpen, 0x80000001, kPosition); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ReadRegister259", [](Module& m) { return read_into_word(m, kOpen, 1, 259); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"ReadRegister0", [](Module& m) { return read_into_word(m, kOpen, 1, 0); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"ReadRegister256", [](Module& m) { return read_into_word(m, kOpen, 1, 256); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"ReadRegister531", [](Module& m) { return read_into_word(m, kOpen, 1, 531); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"ReadRegister535", [](Module& m) { return read_into_word(m, kOpen, 1, 535); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"ReadRegisterTopBit", [](Module& m) { return read_into_word(m, kOpen, 1, 0x80000101); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"ReadIntoNull",
     [](Module& m) { return m.read_register(kRefused_s, kOpen, 1, kPosition, nullptr); },
     QZTM6150SIM_NULL_ADDRESS},
    {"ReadCompareIntoNull",
     [](Module& m) { return m.read_register(kRefused_s, kOpen, 1, kCompare, nullptr); },
     QZTM6150SIM_NULL_ADDRESS},
    {"Read532IntoNull",
     [](Module& m) { return m.read_register(kRefused_s, kOpen, 1, QZT6150_REG_532, nullptr); },
     QZTM6150SIM_NULL_ADDRESS},
    {"Read534IntoNull",
     [](Module& m) { return m.read_register(kRefused_s, kOpen, 1, QZT6150_REG_534, nullptr); },
     QZTM6150SIM_NULL_ADDRESS},
    {"ReadOrderAxisBeforeRegister", [](Module& m) { return read_into_word(m, kOpen, 0, 1); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    // Guards: two faults at once answered by the first check in the documented order.
    {"ReadOrderRegisterBeforeNull",
     [](Module& m) { return m.read_register(kRefused_s, kOpen, 1, 259, nullptr); },
     QZTM6150SIM_REGISTER_UNKNOWN},

    {"WriteBoardAbove15",
     [](Module& m) { return m.write_register(kRefused_s, kTooHigh, 1, 532, 0); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"WriteNotOpen", [](Module& m) { return m.write_register(kRefused_s, kClosed, 1, 532, 0); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"WriteNoAxis", [](Module& m) { return m.write_register(kRefused_s, kOpen, 0, 532, 0); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"WriteAxisBit4", [](Module& m) { return m.write_register(kRefused_s, kOpen, 0x1F, 532, 0); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"WriteRegister300", [](Module& m) { return m.write_register(kRefused_s, kOpen, 2, 300, 0); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"WriteRegister533", [](Module& m) { return m.write_register(kRefused_s, kOpen, 2, 533, 0); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"WriteRegisterTopBit",
     [](Module& m) { return m.write_register(kRefused_s, kOpen, 2, 0x80000214, 0); },
     QZTM6150SIM_REGISTER_UNKNOWN},
    {"WriteOrderAxisBeforeRegister",
     [](Module& m) { return m.write_register(kRefused_s, kOpen, 0, 300, 0); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"WritePositionWhileMoving",
     [](Module& m) { return m.write_register(kRefused_s, kOpen, 1, kPosition, 5); },
     QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING},
    {"WriteCompareWhileOneOfTwoMoves",
     [](Module& m) { return m.write_register(kRefused_s, kOpen, kXY, kCompare, 5); },
     QZTM6150SIM_REGISTER_WRITE_WHILE_MOVING},

    {"EventBoardAbove15", [](Module& m) { return m.enable_event(kRefused_s, kTooHigh, 1, kEvent); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"EventNotOpen", [](Module& m) { return m.enable_event(kRefused_s, kClosed, 1, kEvent); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"EventNoAxis", [](Module& m) { return m.enable_event(kRefused_s, kOpen, 0, kEvent); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"EventAxisBit4", [](Module& m) { return m.enable_event(kRefused_s, kOpen, 16, kEvent); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},

    {"TableBoardAbove15",
     [](Module& m) { return m.build_compare_table(kRefused_s, kTooHigh, 1, kTable, 2); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"TableNotOpen",
     [](Module& m) { return m.build_compare_table(kRefused_s, kClosed, 1, kTable, 2); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"TableNoAxis",
     [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, 0, kTable, 2); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"TableTwoAxes",
     [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, kXY, kTable, 2); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},
    {"TableNull", [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, 1, nullptr, 2); },
     QZTM6150SIM_NULL_ADDRESS},
    {"TableNullOfNoEntries",
     [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, 1, nullptr, 0); },
     QZTM6150SIM_NULL_ADDRESS},
    {"TableEmpty", [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, 1, kTable, 0); },
     QZTM6150SIM_TABLE_EMPTY},
    {"TableEqualEntries",
     [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, 1, kEqualEntries, 2); },
     QZTM6150SIM_TABLE_NOT_ASCENDING},
    {"TableFalling",
     [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, 2, kFallingEntries, 2); },
     QZTM6150SIM_TABLE_NOT_ASCENDING},
    {"TableOrderAxisBeforeNull",
     [](Module& m) { return m.build_compare_table(kRefused_s, kOpen, kXY, nullptr, 2); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},

    {"ParametersBoardAbove15",
     [](Module& m) { return m.set_axis_parameters(kRefused_s, kTooHigh, 15, 0, kDemo); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"ParametersNotOpen",
     [](Module& m) { return m.set_axis_parameters(kRefused_s, kClosed, 15, 0, kDemo); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"ParametersNoAxis",
     [](Module& m) { return m.set_axis_parameters(kRefused_s, kOpen, 0, 0, kDemo); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ParametersAxisBit4",
     [](Module& m) { return m.set_axis_parameters(kRefused_s, kOpen, 16, 0, kDemo); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ParametersSCurve",
     [](Module& m) { return m.set_axis_parameters(kRefused_s, kOpen, 15, 1, kDemo); },
     QZTM6150SIM_ACC_MODE_UNSUPPORTED},
    {"ParametersModeTopBit",
     [](Module& m) { return m.set_axis_parameters(kRefused_s, kOpen, 15, 0x80000000, kDemo); },
     QZTM6150SIM_ACC_MODE_UNSUPPORTED},
    {"ParametersSvZero",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::start_speed_pps, 0); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersDvZero",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::drive_speed_pps, 0); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersDvNegative",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::drive_speed_pps, -1); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    // -0xFFFF is 0xFFFF0001: negative, though its low 16 bits are positive.
    {"ParametersSvNegativeWithPositiveLowBits",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::start_speed_pps, -0xFFFF); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersDvNegativeWithPositiveLowBits",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::drive_speed_pps, -0xFFFF); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersMdvNegativeWithPositiveLowBits",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::max_drive_speed_pps, -0xFFFF); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersMdvZero",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::max_drive_speed_pps, 0); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersAcZero",
     [](Module& m) { return set_demo_with(m, &SpeedParameters::accel_pps2, 0); },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersSvAboveDv",
     [](Module& m) {
         // One pulse per second too much is the smallest breach; a start speed equal to the drive
         // speed is accepted.
         return set_demo_with(m, &SpeedParameters::start_speed_pps, kDemoDriveSpeed_pps + 1);
     },
     QZTM6150SIM_START_ABOVE_DRIVE},
    {"ParametersDvAboveMdv",
     [](Module& m) {
         // Raising the drive speed keeps it above the start speed, so the maximum is the only
         // limit broken.
         return set_demo_with(m, &SpeedParameters::drive_speed_pps, kDemoMaxDriveSpeed_pps + 1);
     },
     QZTM6150SIM_DRIVE_ABOVE_MAXIMUM},
    {"ParametersDvAboveMdvByWholeMultiplesOf65536",
     [](Module& m) {
         SpeedParameters parameters = kDemo;
         // Adding 0x10000 leaves the low 16 bits as they were. With a drive speed of 8000 this
         // gives 73536 against a maximum of 8000, which a comparison of the low halves would take
         // for equal and accept.
         parameters.drive_speed_pps = kDemoDriveSpeed_pps + 0x10000;
         parameters.max_drive_speed_pps = kDemoDriveSpeed_pps;
         return m.set_axis_parameters(kRefused_s, kOpen, QZT6150_AXIS_ALL, 0, parameters);
     },
     QZTM6150SIM_DRIVE_ABOVE_MAXIMUM},
    {"ParametersOrderAxisBeforeMode",
     [](Module& m) { return m.set_axis_parameters(kRefused_s, kOpen, 0, 1, kDemo); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ParametersOrderModeBeforeSpeeds",
     [](Module& m) {
         SpeedParameters parameters = kDemo;
         // Under mode 0 this zero would give SPEED_NOT_POSITIVE; with mode 1 the mode is answered
         // first.
         parameters.start_speed_pps = 0;
         return m.set_axis_parameters(kRefused_s, kOpen, QZT6150_AXIS_ALL, 1, parameters);
     },
     QZTM6150SIM_ACC_MODE_UNSUPPORTED},
    {"ParametersOrderAcBeforeStartAboveDrive",
     [](Module& m) {
         SpeedParameters parameters = kDemo;
         // Alone this would give START_ABOVE_DRIVE. The zero acceleration below must win, which
         // shows that all values are checked for being positive before any two are compared.
         parameters.start_speed_pps = kDemoDriveSpeed_pps + 1;
         parameters.accel_pps2 = 0;
         return m.set_axis_parameters(kRefused_s, kOpen, QZT6150_AXIS_ALL, 0, parameters);
     },
     QZTM6150SIM_SPEED_NOT_POSITIVE},
    {"ParametersOrderStartAboveDriveBeforeDriveAboveMaximum",
     [](Module& m) {
         SpeedParameters parameters = kDemo;
         // Two above the maximum here and one above it for the drive speed break both limits at
         // once: start over drive, and drive over maximum. Equal values would break only the
         // second.
         parameters.start_speed_pps = kDemoMaxDriveSpeed_pps + 2;
         parameters.drive_speed_pps = kDemoMaxDriveSpeed_pps + 1;
         return m.set_axis_parameters(kRefused_s, kOpen, QZT6150_AXIS_ALL, 0, parameters);
     },
     QZTM6150SIM_START_ABOVE_DRIVE},

    {"MoveBoardAbove15",
     [](Module& m) {
         // Y is used because it stands and has parameters on the open board, which leaves the
         // board number as the only fault.
         return m.start_move(kRefused_s, kTooHigh, 2, 0, {0, 10, 0, 0});
     },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"MoveNotOpen",
     [](Module& m) {
         // This board's axes have no parameters either, yet the expected answer is that it is not
         // open: that check comes first.
         return m.start_move(kRefused_s, kClosed, 2, 0, {0, 10, 0, 0});
     },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"MoveNoAxis",
     [](Module& m) {
         return m.start_move(kRefused_s, kOpen, 0, 0, {0, 10, 0, 0});
     },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"MoveAxisBit4",
     [](Module& m) {
         // 0x12 is Y together with bit 4. A valid axis in the selection does not excuse the
         // invalid bit.
         return m.start_move(kRefused_s, kOpen, 0x12, 0, {0, 10, 0, 0});
     },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"MoveAbsolute",
     [](Module& m) {
         return m.start_move(kRefused_s, kOpen, 2, 1, {0, 10, 0, 0});
     },
     QZTM6150SIM_MOVE_MODE_UNSUPPORTED},
    {"MoveModeTopBit",
     [](Module& m) {
         // The low bits are 0, the mode that is accepted, so a mode cut to fewer bits would start
         // the move.
         return m.start_move(kRefused_s, kOpen, 2, 0x80000000, {0, 10, 0, 0});
     },
     QZTM6150SIM_MOVE_MODE_UNSUPPORTED},
    {"MoveWithoutParameters",
     [](Module& m) {
         // U is the one axis of the open board that the fixture leaves without parameters.
         return m.start_move(kRefused_s, kOpen, QZT6150_AXIS_U, 0, {0, 0, 0, 10});
     },
     QZTM6150SIM_PARAMETERS_NOT_SET},
    {"MoveOneOfTwoWithoutParameters",
     [](Module& m) {
         // Z could move but U cannot. The whole call is refused, and the comparison of the boards
         // fails if Z was started before U was looked at.
         return m.start_move(kRefused_s, kOpen, QZT6150_AXIS_Z | QZT6150_AXIS_U, 0, {0, 0, 10, 10});
     },
     QZTM6150SIM_PARAMETERS_NOT_SET},
    {"MoveWhileMoving",
     [](Module& m) {
         return m.start_move(kRefused_s, kOpen, 1, 0, {10, 0, 0, 0});
     },
     QZTM6150SIM_AXIS_MOVING},
    {"MoveOneOfTwoMoving",
     [](Module& m) {
         // X is under way and Y is ready. Y must not start on its own when the call is refused for
         // X.
         return m.start_move(kRefused_s, kOpen, kXY, 0, {10, 10, 0, 0});
     },
     QZTM6150SIM_AXIS_MOVING},
    {"MoveOrderAxisBeforeMode",
     [](Module& m) {
         return m.start_move(kRefused_s, kOpen, 0, 1, {0, 10, 0, 0});
     },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"MoveOrderModeBeforeParameters",
     [](Module& m) {
         // U lacks parameters too, so this also fixes that the mode is judged before the axes'
         // readiness.
         return m.start_move(kRefused_s, kOpen, QZT6150_AXIS_U, 1, {0, 0, 0, 10});
     },
     QZTM6150SIM_MOVE_MODE_UNSUPPORTED},
    {"MoveOrderParametersBeforeMoving",
     [](Module& m) {
         // X is moving and U has no parameters. One loop that made both checks axis by axis from X
         // upwards would answer AXIS_MOVING; the expected status needs the parameters of all
         // selected axes checked before any movement.
         return m.start_move(kRefused_s, kOpen, QZT6150_AXIS_X | QZT6150_AXIS_U, 0, {10, 0, 0, 10});
     },
     QZTM6150SIM_PARAMETERS_NOT_SET},

    {"ExtModeBoardAbove15",
     [](Module& m) { return m.set_external_mode(kRefused_s, kTooHigh, 1, 14, 1000); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"ExtModeNotOpen",
     [](Module& m) { return m.set_external_mode(kRefused_s, kClosed, 1, 14, 1000); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"ExtModeNoAxis", [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 0, 14, 1000); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ExtModeAxisBit4",
     [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 16, 14, 1000); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"ExtModeCode2", [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 1, 2, 1000); },
     QZTM6150SIM_EXT_MODE_UNSUPPORTED},
    {"ExtModeCode13", [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 1, 13, 1000); },
     QZTM6150SIM_EXT_MODE_UNSUPPORTED},
    {"ExtModeCode15", [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 1, 15, 1000); },
     QZTM6150SIM_EXT_MODE_UNSUPPORTED},
    // Guards: a mode judged by its low bits, 0x1E taken as 14.
    {"ExtModeCode30", [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 1, 30, 1000); },
     QZTM6150SIM_EXT_MODE_UNSUPPORTED},
    {"ExtModeCodeTopBit",
     [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 1, 0x8000000E, 1000); },
     QZTM6150SIM_EXT_MODE_UNSUPPORTED},
    {"ExtModeOrderAxisBeforeMode",
     [](Module& m) { return m.set_external_mode(kRefused_s, kOpen, 0, 2, 1000); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},

    {"StateBoardAbove15", [](Module& m) { return read_state(m, kTooHigh, 1); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
    {"StateNotOpen", [](Module& m) { return read_state(m, kClosed, 1); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"StateNotInstalled", [](Module& m) { return read_state(m, kMissing, 1); },
     QZTM6150SIM_BOARD_NOT_OPEN},
    {"StateNoAxis", [](Module& m) { return read_state(m, kOpen, 0); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"StateAxisBit4", [](Module& m) { return read_state(m, kOpen, 16); },
     QZTM6150SIM_AXIS_SELECTION_INVALID},
    {"StateTwoAxes", [](Module& m) { return read_state(m, kOpen, kXY); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},
    {"StateIntoNull", [](Module& m) { return m.get_axis_state(kRefused_s, kOpen, 1, nullptr); },
     QZTM6150SIM_NULL_ADDRESS},
    {"StateOfUIntoNull",
     [](Module& m) { return m.get_axis_state(kRefused_s, kOpen, QZT6150_AXIS_U, nullptr); },
     QZTM6150SIM_NULL_ADDRESS},
    {"StateOrderAxisBeforeNull",
     [](Module& m) { return m.get_axis_state(kRefused_s, kOpen, kXY, nullptr); },
     QZTM6150SIM_AXIS_SELECTION_NOT_SINGLE},
    {"StateOrderBoardBeforeNull",
     [](Module& m) { return m.get_axis_state(kRefused_s, kTooHigh, 0, nullptr); },
     QZTM6150SIM_BOARD_OUT_OF_RANGE},
};

// GoogleTest constructs a new fixture for each row, so a call that wrongly succeeds cannot affect
// the rows after it.
class Refusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    // Any set-up call that does not succeed ends this function with a fatal failure, and
    // GoogleTest then skips the test body, so no row is judged against a half-prepared module.
    void SetUp() override {
        Settings settings;
        // Bits 0 and 1 install boards 0 and 1, which makes board 2 the missing one. Installing
        // more boards would invalidate the rows that use kMissing.
        settings.installed_boards = 0b11;
        // The module takes its settings at construction, so the harness is created only once they
        // are filled in.
        harness = std::make_unique<ModuleHarness>(settings);
        Module& m = harness->module;
        // Must come first: the calls below are refused on a board that is not open.
        ASSERT_EQ(m.dev_open(kSetUp_s, kOpen), QZTM6150SIM_SUCCESS);
        // 0b0111 selects X, Y and Z. Adding U would make the rows that expect PARAMETERS_NOT_SET
        // fail.
        ASSERT_EQ(m.set_axis_parameters(kSetUp_s, kOpen, 0b0111, 0, kDemo), QZTM6150SIM_SUCCESS);
        // Gives X a loaded table, so that a refused call which still dropped or replaced it would
        // leave a visible difference.
        ASSERT_EQ(m.build_compare_table(kSetUp_s, kOpen, 1, kTable, 2), QZTM6150SIM_SUCCESS);
        // Needs the parameters set above. Only X is started, as several rows rely on Y standing.
        ASSERT_EQ(m.start_move(kSetUp_s, kOpen, 1, 0, {100000, 0, 0, 0}), QZTM6150SIM_SUCCESS);
    }

    // Copies the state of every board, closed and missing ones included, so a call that hits a
    // board other than the one it names is noticed too.
    std::array<Board, kBoardCount> all_boards() const {
        std::array<Board, kBoardCount> boards;
        for (uint8_t board = 0; board < kBoardCount; ++board) {
            // Stores a copy by value; a reference to the live board would later be compared with
            // itself and hide any change.
            boards[board] = harness->module.board_state(board);
        }
        return boards;
    }

    // Null until SetUp has run.
    std::unique_ptr<ModuleHarness> harness;
};

TEST_P(Refusal, ReturnsItsStatusAndChangesNothing) {
    // Has to be taken before the call, as it is the only record of the earlier state.
    const std::array<Board, kBoardCount> before = all_boards();
    // A wrong status is reported without ending the test, so the boards are still compared.
    EXPECT_EQ(GetParam().call(harness->module), GetParam().expected);
    // A failure here says only that some board differs, not which one or in what field.
    EXPECT_TRUE(all_boards() == before);
}

// Names each test after its row, as in
// EveryOperation/Refusal.ReturnsItsStatusAndChangesNothing/OpenTwice, so one row can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(EveryOperation, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards: a failure injected for the open hiding that the settings were refused.
TEST(SettingsInvalid, EveryOpenFailsWithItsStatus) {
    Settings settings;
    settings.readable = false;
    // One rule for the open and one for the close, yet none of the statuses expected below is 7 or
    // 9.
    settings.fail_rules = {{Operation::kDevOpen, std::nullopt, 7}, {Operation::kDevClose, 1, 9}};
    ModuleHarness harness(settings);
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 0), QZTM6150SIM_SETTINGS_INVALID);
    // Board 16 would otherwise be out of range; unreadable settings are answered before the board
    // number is judged.
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 16), QZTM6150SIM_SETTINGS_INVALID);
    // The failed open left the board closed, so the close gets the ordinary refusal and not the
    // settings status.
    EXPECT_EQ(harness.module.dev_close(harness.now_s, 0), QZTM6150SIM_BOARD_NOT_OPEN);
}

TEST(BoardLifecycle, EveryCallAfterACloseIsRefusedUntilTheNextOpen) {
    ModuleHarness harness;
    ASSERT_EQ(harness.module.dev_open(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    ASSERT_EQ(harness.module.dev_close(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    // Only gives the reads a valid address; its value is not checked.
    uint32_t word = 0;
    EXPECT_EQ(harness.module.read_register(harness.now_s, 0, 1, kPosition, &word),
              QZTM6150SIM_BOARD_NOT_OPEN);
    EXPECT_EQ(harness.module.reset(harness.now_s, 0), QZTM6150SIM_BOARD_NOT_OPEN);
    // A second close is refused like the close of a board that was never opened.
    EXPECT_EQ(harness.module.dev_close(harness.now_s, 0), QZTM6150SIM_BOARD_NOT_OPEN);
    // Succeeds instead of giving BOARD_ALREADY_OPEN, so the close did release the board.
    EXPECT_EQ(harness.module.dev_open(harness.now_s, 0), QZTM6150SIM_SUCCESS);
    // The same read that was refused above now succeeds, which shows that the close was the reason
    // and not the arguments.
    EXPECT_EQ(harness.module.read_register(harness.now_s, 0, 1, kPosition, &word),
              QZTM6150SIM_SUCCESS);
}

}  // namespace
}  // namespace qztsim
