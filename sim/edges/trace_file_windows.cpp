// TraceFile on Windows: a file opened to append and to read (never to overwrite), or standard
// error's handle.
#include "edges/trace_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace qztsim {
namespace {

// The system's message for error, without its closing period and line end.
std::string error_text(DWORD error) {
    char* message = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text = size > 0 ? std::string(message, size) : "error " + std::to_string(error);
    LocalFree(message);
    text.erase(text.find_last_not_of(". \r\n") + 1);
    return text;
}

// One byte far past the data of any file; a lock there blocks nobody's reads or writes.
constexpr uint64_t kLockedByte = std::numeric_limits<int64_t>::max() - 1;

}  // namespace

struct TraceFile::Output {
    HANDLE handle;
    bool owned;  ///< handle was opened here and is closed with the trace
    bool disk;   ///< handle is a file on disk, whose writers take turns under a lock
};

TraceFile::TraceFile(std::unique_ptr<Output> output, Stopped stopped)
    : output_(std::move(output)), stopped_(std::move(stopped)) {}

std::unique_ptr<TraceFile> TraceFile::open(const std::string& path, std::string& why,
                                           Stopped stopped) {
    if (path == "-") {
        const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
            why = "standard error is closed";
            return nullptr;
        }
        const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
        return std::unique_ptr<TraceFile>(new TraceFile(
            std::make_unique<Output>(Output{handle, false, disk}), std::move(stopped)));
    }
    // A handle with FILE_APPEND_DATA and no FILE_WRITE_DATA writes each piece at the end of the
    // file, whoever else appends: the system's counterpart of O_APPEND. The C runtime's own append
    // mode only seeks to the end before each write, which two processes can do at once.
    // LockFileEx needs a handle with read or write access; FILE_READ_DATA gives it that without
    // the right to write anywhere but the end.
    const HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        why = error_text(GetLastError());
        return nullptr;
    }
    return std::unique_ptr<TraceFile>(
        new TraceFile(std::make_unique<Output>(Output{handle, true, true}), std::move(stopped)));
}

TraceFile::~TraceFile() {
    if (output_->owned) {
        CloseHandle(output_->handle);
    }
}

// Not every system that runs Windows programs keeps an append whole against another process's
// (Wine places each at the size it last saw), so the library's writers of one file also take
// turns under a lock; where the lock cannot be taken, the write goes ahead without it.
std::size_t TraceFile::write_some(Output& output, std::string_view bytes, std::string& why) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    OVERLAPPED lock = {};
    lock.Offset = static_cast<DWORD>(kLockedByte);
    lock.OffsetHigh = static_cast<DWORD>(kLockedByte >> 32);
    const bool locked =
        output.disk && LockFileEx(output.handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock);
    DWORD written = 0;
    const bool wrote = WriteFile(output.handle, bytes.data(), size, &written, nullptr);
    const DWORD error = GetLastError();
    if (locked) {
        UnlockFileEx(output.handle, 0, 1, 0, &lock);
    }
    if (!wrote || written == 0) {
        why = wrote ? "nothing written" : error_text(error);
        return 0;
    }
    return written;
}

bool TraceFile::on_disk(const Output& output) {
    return output.disk;
}

// The handle may write only at the end of the file, not cut it, so a part of a line the system
// took stays; the trace stops after it all the same.
void TraceFile::take_back(Output&, std::size_t) {}

uint64_t current_process_id() {
    return GetCurrentProcessId();
}

}  // namespace qztsim
