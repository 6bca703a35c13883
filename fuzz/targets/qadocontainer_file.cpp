// Container files read through CRC buffers. The input holds a short script of operations followed by
// the file content: byte 0 is the number of operations (at most 32), then five bytes per operation
// (kind, little-endian 32-bit argument); the rest is the file.

#include "fuzz/FuzzTarget.h"
#include "qadocontainer/CrcBufferAccess.h"
#include "qadocontainer/FileAccessLOWSTDIO.h"
#include "qadodef/QADOException.h"
#include "testsupport/TempDir.h"

#include <cstdlib>

namespace {

using KVRA::QADO::CONTAINER::CFileAccessLOWSTDIO;
using KVRA::QADO::CONTAINER::CrcBufferAccess;
using KVRA::QADO::CONTAINER::CrcTable;

// The enumerator values 0 to 5 are both the script encoding and the switch cases. Kinds is the
// modulus that maps any kind byte onto one of them.
enum Operation : std::uint8_t { Seek, ReadRecord, ReadFromBuffer, SetPosition, WriteToBuffer, TellAndLength, Kinds };

// Builds a script in the layout the target reads. For example, {ReadRecord, 26} becomes 01 1A 00
// 00 00 after the count byte.
marovex::fuzz::Bytes Script(std::initializer_list<std::pair<Operation, std::uint32_t>> operations)
{
    // The operation count is truncated to one byte, and the target then takes it modulo 33.
    marovex::fuzz::Bytes bytes{static_cast<std::uint8_t>(operations.size())};
    for (const auto& [kind, argument] : operations) {
        bytes.push_back(kind);
        for (int i = 0; i < 4; ++i) {
            // Shifting by 0, 8, 16 and 24 emits the argument least significant byte first.
            bytes.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
        }
    }
    return bytes;
}

}  // namespace

MAROVEX_FUZZ_TARGET(qadocontainer_file)(const std::uint8_t* data, std::size_t size)
{
    marovex::fuzz::InputReader input(data, size);
    // Modulo 33 keeps the count in 0..32; for example, a count byte of 40 gives 7 operations.
    const unsigned count = input.Byte() % 33;
    std::vector<std::pair<std::uint8_t, std::uint32_t>> operations;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t kind = input.Byte();
        operations.emplace_back(kind, input.U32());
    }
    // Everything after the script is the file content, which may be empty.
    const std::string_view content = input.Rest();

    CFileAccessLOWSTDIO file;
    // If a file that was just written cannot be opened, the run aborts.
    if (!file.Open(marovex::fuzz::WriteScratchFile("container.bin", content), CFileAccessLOWSTDIO::ReadShared)) {
        std::abort();
    }
    // One buffer persists across all operations, so its content and position carry over from step
    // to step.
    CrcBufferAccess buffer;
    for (const auto& [kind, argument] : operations) {
        try {
            // Any kind byte selects an operation; for example, 9 % 6 is 3, which is SetPosition.
            switch (kind % Kinds) {
            case Seek:
                file.Seek(argument);
                break;
            case ReadRecord:
                // A non-empty record that reads must carry a stored CRC equal to one computed over
                // its data.
                if (buffer.ReadFromFile(file, argument) && buffer.GetSize() != 0 &&
                    buffer.GetCrc() != CrcTable().Compute(buffer.GetData().data(), buffer.GetData().size())) {
                    std::abort();
                }
                break;
            case ReadFromBuffer: {
                // A destination only as large as the content: a read that is refused must not touch it.
                marovex::fuzz::Bytes destination(std::min<std::uint64_t>(argument, buffer.GetSize()) + 1);
                const std::uint64_t before = buffer.GetPosition();
                // A read must succeed exactly when it is non-empty and fits between the position
                // and the end. The check is written as a subtraction so that position plus
                // argument cannot overflow. With size 26 and position 22, a read of 4 succeeds and
                // a read of 5 is refused.
                if (buffer.Read(destination.data(), argument) != (argument != 0 && before <= buffer.GetSize() &&
                                                                  argument <= buffer.GetSize() - before)) {
                    std::abort();
                }
                break;
            }
            case SetPosition:
                buffer.SetPosition(argument);
                break;
            case WriteToBuffer: {
                // Writes a prefix of the file content of at most argument bytes.
                const std::string_view bytes = content.substr(0, std::min<std::size_t>(argument, content.size()));
                buffer.Write(bytes.data(), bytes.size());
                break;
            }
            case TellAndLength:
                (void)file.Tell();
                // The file length must equal the content size no matter which seeks came before.
                if (file.GetLength() != content.size()) {
                    std::abort();
                }
                break;
            }
        } catch (const KVRA::QADO::CQADOFileException&) {
            // a seek or tell the file refuses
        }
    }
    return 0;
}

MAROVEX_FUZZ_SEEDS(qadocontainer_file)()
{
    // Two CRC-framed records as the container writer lays them out: payload, then its CRC-32.
    const auto path = (marovex::fuzz::ScratchDirectory() / "seed.bin").string();
    {
        // The block ends the lifetime of out before the file is read back.
        CFileAccessLOWSTDIO out;
        out.Open(path, CFileAccessLOWSTDIO::WriteCreate);
        for (const std::string payload : {"segment 1: 128 spectra", "quick info"}) {
            CrcBufferAccess record;
            record.Write(payload.data(), payload.size());
            // The CRC covers the payload only, and its four bytes are then appended least
            // significant first. This makes the records 22 + 4 = 26 and 10 + 4 = 14 bytes long,
            // the ReadRecord lengths used in the scripts.
            const std::uint32_t crc = record.GetCrc();
            std::uint8_t le[4];
            for (int i = 0; i < 4; ++i) {
                le[i] = static_cast<std::uint8_t>(crc >> (8 * i));
            }
            record.Write(le, sizeof le);
            record.WriteToFile(out);
        }
    }
    const marovex::fuzz::Bytes file = marovex::fuzz::ToBytes(testsupport::TempDir::Read(path));
    // Each seed is a script followed by the written file.
    auto seed = [&file](marovex::fuzz::Bytes script) {
        script.insert(script.end(), file.begin(), file.end());
        return script;
    };
    // two-records reads each record and its payload and CRC parts. seek-and-rewrite skips the
    // first record, overwrites the buffer, and tries an oversized record and an out-of-range seek.
    return {
        {"two-records", seed(Script({{ReadRecord, 26}, {ReadFromBuffer, 22}, {ReadFromBuffer, 4}, {TellAndLength, 0},
                                     {ReadRecord, 14}, {SetPosition, 10}, {ReadFromBuffer, 4}}))},
        {"seek-and-rewrite", seed(Script({{Seek, 26}, {ReadRecord, 14}, {SetPosition, 3}, {WriteToBuffer, 20},
                                          {ReadRecord, 1000}, {Seek, 0xFFFFFFFF}, {TellAndLength, 0}}))},
    };
}
