#include "marovex/ConversionDriver.h"
#include "marovex/WriterCommon.h"

#include <cryptopp/sha.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace KVRA::MRV {

std::string ComputeFileSha1(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("could not read " + path);
    }
    CryptoPP::SHA1 hash;
    std::vector<char> buffer(1 << 16);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize count = file.gcount();
        if (count > 0) {
            hash.Update(reinterpret_cast<const CryptoPP::byte*>(buffer.data()), static_cast<std::size_t>(count));
        }
    }
    if (file.bad() || !file.eof()) {
        throw std::runtime_error("could not read " + path);
    }
    std::vector<std::uint8_t> digest(CryptoPP::SHA1::DIGESTSIZE);
    hash.Final(digest.data());
    return DigestToHex(digest);
}

}  // namespace KVRA::MRV
