// The library's C entry points: one module, built from the environment when the library loads and
// rebuilt from the settings of each power-on.
#include "QZTM6150.h"
#include "QZTM6150Sim.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "edges/settings_reader.h"
#include "edges/sim_clock.h"
#include "edges/trace_file.h"
#include "module/module.h"
#include "module/status_text.h"

namespace qztsim {
namespace {

// Writes one line of the library's own to messages, its standard error, unless that is closed.
void write_message(TraceFile* messages, const std::string& line) {
    if (messages != nullptr) {
        messages->write_line(line + '\n');
    }
}

// Everything the library holds, made once at load. Construction order is member order: standard
// error for the library's messages first, the settings, the clock from them, the trace file, then
// the module on the settings and the trace file. A power-on makes all but the first anew.
struct Library {
    Library()
        : messages(open_messages()),
          reading(read_environment()),
          clock(reading.settings.speed),
          trace(open_trace(reading, messages.get())),
          module(reading.settings, trace.get()) {
        report_problems();
    }

    static SettingsReading read_environment() {
        return settings_read([](const char* name) { return std::getenv(name); },
                             current_process_id());
    }

    // Standard error, or null when it is closed: then the library's messages go nowhere.
    static std::unique_ptr<TraceFile> open_messages() {
        std::string why;
        return TraceFile::open("-", why, nullptr);
    }

    // Opens the trace file the settings name, if any; one that cannot be opened is a bad setting.
    // A trace that stops says so once in messages.
    static std::unique_ptr<TraceFile> open_trace(SettingsReading& reading, TraceFile* messages) {
        Settings& settings = reading.settings;
        std::unique_ptr<TraceFile> file;
        if (!settings.trace_path.empty()) {
            const std::string path = settings.trace_path;
            std::string why;
            file = TraceFile::open(path, why, [path, messages](const std::string& reason) {
                write_message(messages,
                              settings_problem("QZTM6150_TRACE", path,
                                               "cannot be written: " + reason + "; tracing stops"));
            });
            if (!file) {
                reading.problems.push_back(
                    settings_problem("QZTM6150_TRACE", path, "cannot be opened: " + why));
                settings.readable = false;
            }
        }
        return file;
    }

    // Writes every problem line of the settings to standard error.
    void report_problems() {
        for (const std::string& problem : reading.problems) {
            write_message(messages.get(), problem);
        }
    }

    // Runs operation(now_s) alone among the calls on board, reading the clock once under the
    // board's lock, so that the board's times never go back.
    template <typename Operation>
    uint32_t on_board(uint8_t board, Operation operation) {
        return module.on_board(board, [&] { return operation(clock.now_s()); });
    }

    // Takes the settings from text (from the environment when it is null), closes the trace file
    // and opens the one they name, starts the clock at 0 and powers the module on, with every
    // board's lock held: it waits for the calls in progress, and calls made meanwhile wait for it.
    // Returns QZTM6150SIM_SETTINGS_INVALID, with the problems on standard error, when a setting
    // could not be read, the trace file included.
    uint32_t power_on(const char* text) {
        SettingsReading next =
            text == nullptr ? read_environment() : settings_read_lines(text, current_process_id());
        return module.on_every_board([&] {
            // The old file is closed before the new one opens: it may be the same.
            trace.reset();
            trace = open_trace(next, messages.get());
            reading = std::move(next);
            clock = SimClock(reading.settings.speed);
            module.power_on(reading.settings, trace.get());
            report_problems();
            return reading.settings.readable ? QZTM6150SIM_SUCCESS : QZTM6150SIM_SETTINGS_INVALID;
        });
    }

    // An open that the settings make fail names them again, just before the program reports it.
    uint32_t dev_open(uint8_t board) {
        return on_board(board, [&](double now_s) {
            const uint32_t status = module.dev_open(now_s, board);
            if (!reading.settings.readable) {
                report_problems();
            }
            return status;
        });
    }

    std::unique_ptr<TraceFile> messages;
    SettingsReading reading;
    SimClock clock;
    std::unique_ptr<TraceFile> trace;
    Module module;
};

// The library's storage, whose destructor leaves the library standing: a thread may still be
// calling while the process exits, after the static destructors have run.
union LibraryStorage {
    LibraryStorage() : library() {}
    ~LibraryStorage() {}

    Library library;
};

LibraryStorage storage;
Library& library = storage.library;

}  // namespace
}  // namespace qztsim

using qztsim::library;

// The entry points: each runs its operation under its board's lock, reading the clock once there
// and handing that time to the operation.

uint32_t QZT6150MotDevOpen(uint8_t board) {
    return library.dev_open(board);
}

uint32_t QZT6150MotDevClose(uint8_t board) {
    return library.on_board(board,
                            [=](double now_s) { return library.module.dev_close(now_s, board); });
}

uint32_t QZT6150MotReset(uint8_t board) {
    return library.on_board(board,
                            [=](double now_s) { return library.module.reset(now_s, board); });
}

uint32_t QZT6150MotRdReg(uint8_t board, uint32_t axis, uint32_t reg, uint32_t* value) {
    return library.on_board(board, [=](double now_s) {
        return library.module.read_register(now_s, board, axis, reg, value);
    });
}

uint32_t QZT6150MotWrReg(uint8_t board, uint32_t axis, uint32_t reg, uint32_t value) {
    return library.on_board(board, [=](double now_s) {
        return library.module.write_register(now_s, board, axis, reg, value);
    });
}

uint32_t QZT6150MotEnableEvent(uint8_t board, uint32_t axis, uint32_t event1, uint32_t event2,
                               uint32_t event3, uint32_t event4) {
    return library.on_board(board, [=](double now_s) {
        return library.module.enable_event(now_s, board, axis, {event1, event2, event3, event4});
    });
}

uint32_t QZT6150BuildCompTable(uint8_t board, uint32_t axis, const int32_t* table, uint32_t count) {
    return library.on_board(board, [=](double now_s) {
        return library.module.build_compare_table(now_s, board, axis, table, count);
    });
}

uint32_t QZT6150MotAxisParaSet(uint8_t board, uint32_t axis, uint32_t accMode, int32_t sv,
                               int32_t dv, int32_t mdv, int32_t ac, int32_t ak) {
    return library.on_board(board, [=](double now_s) {
        return library.module.set_axis_parameters(now_s, board, axis, accMode,
                                                  {sv, dv, mdv, ac, ak});
    });
}

uint32_t QZT6150MotPtp(uint8_t board, uint32_t axis, uint32_t moveMode, int32_t x, int32_t y,
                       int32_t z, int32_t u) {
    return library.on_board(board, [=](double now_s) {
        return library.module.start_move(now_s, board, axis, moveMode, {x, y, z, u});
    });
}

uint32_t QZT6150MotExtMode(uint8_t board, uint32_t axis, uint32_t mode, uint32_t value) {
    return library.on_board(board, [=](double now_s) {
        return library.module.set_external_mode(now_s, board, axis, mode, value);
    });
}

uint32_t QZTM6150SimGetAxisState(uint8_t board, uint32_t axis, QZTM6150SimAxisState* state) {
    return library.on_board(board, [=](double now_s) {
        return library.module.get_axis_state(now_s, board, axis, state);
    });
}

uint32_t QZTM6150SimPowerOn(const char* settings) {
    return library.power_on(settings);
}

const char* QZTM6150SimStatusText(uint32_t status) {
    return qztsim::status_text(status);
}
