// The parameter-file reader fed any bytes. What it accepts must be sendable (every value rounds
// into 0..65535, as the drive's registers take it), and its formatting must be stable: writing a
// parsed file, parsing that and writing again gives the same bytes, and the second parse gives
// back every entry of the first.
#include <cmath>

#include "config/parameter_file.h"
#include "fuzz/fuzz_check.h"
#include "link/protocol.h"

namespace {
void Fill(const ParsedParameterFile& parsed, std::array<QString, kParameterCount>& index,
          std::array<float, kParameterCount>& values) {
    for (int entry = 0; entry < kParameterCount; ++entry) {
        // The register's number, as a set starts with: any other number would name another
        // register, which the reader refuses.
        index[size_t(entry)] = QString::number(kParameterRegisters[size_t(entry)]);
        values[size_t(entry)] = 0;
    }
    for (size_t entry = 0; entry < parsed.entries.size(); ++entry) {
        index[entry] = parsed.entries[entry].indexText;
        values[entry] = parsed.entries[entry].value;
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ParsedParameterFile first = ParseParameterFile(bytes);
    FUZZ_CHECK(first.entries.size() <= size_t(kParameterCount));
    FUZZ_CHECK(first.complete == (first.entries.size() == size_t(kParameterCount)));
    // A refused index is the fault that ended the reading, on the line after the entries taken.
    if (first.mismatch) {
        FUZZ_CHECK(!first.complete);
        FUZZ_CHECK(first.mismatch->line == int(first.entries.size()) + 1);
        FUZZ_CHECK(first.mismatch->expectedRegister ==
                   kParameterRegisters[size_t(first.mismatch->line - 1)]);
    }
    for (size_t e = 0; e < first.entries.size(); ++e) {
        const ParameterEntry& entry = first.entries[e];
        // An index text that is a number is the number of the line's register.
        FUZZ_CHECK(!IndexNamesOtherRegister(entry.indexText.toLatin1(), kParameterRegisters[e]));
        FUZZ_CHECK(std::isfinite(entry.value));
        const int32_t sent = RoundHalfEven(entry.value);
        FUZZ_CHECK(sent >= 0 && sent <= 65535);
        FUZZ_CHECK(!entry.indexText.contains('&') && !entry.indexText.contains('\n'));
    }

    std::array<QString, kParameterCount> index;
    std::array<float, kParameterCount> values;
    Fill(first, index, values);
    const QByteArray written = FormatParameterFile(index, values);
    const ParsedParameterFile second = ParseParameterFile(written);
    // Every entry the first parse took comes back, with the same text and the same value.
    FUZZ_CHECK(second.complete);
    for (size_t entry = 0; entry < first.entries.size(); ++entry) {
        FUZZ_CHECK(second.entries[entry].indexText == first.entries[entry].indexText);
        FUZZ_CHECK(second.entries[entry].value == first.entries[entry].value);
    }
    Fill(second, index, values);
    FUZZ_CHECK(FormatParameterFile(index, values) == written);
    return 0;
}
