/*
 * Hashes bytes in memory, or the program file that a command line starts with, through one small
 * wrapper around an OpenSSL digest context. The wrapper takes its input in pieces and remembers a
 * failed step, so callers test nothing until they ask for the text, which is then empty. Asking
 * for the text finishes the context, so it comes last.
 */
#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <sys/stat.h>

#include "league/program_digest.h"

namespace league {

namespace {

constexpr long long kMaxProgramBytes = 1LL << 30;

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class Digest {
 public:
  Digest() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ != nullptr && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
  }
  void add(const char* bytes, std::size_t size) {
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), bytes, size) == 1;
  }
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> sum{};
    unsigned int size = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), sum.data(), &size) != 1) return "";
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // Two digits for each byte, the high half first: 0xa7 gives "a7".
    for (unsigned int i = 0; i < size; ++i) {
      text += kDigits[sum[i] >> 4];
      text += kDigits[sum[i] & 15];
    }
    return text;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
  bool ok_ = false;
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  Digest digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

std::string programDigest(const std::string& command, const std::string& folder) {
  const std::size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  const std::size_t end = command.find_first_of(" \t", start);
  // " ./bot --fast" gives "./bot"; with no blank after the word, `end` is npos and the rest of the
  // command is taken.
  std::string program = command.substr(start, end == std::string::npos ? end : end - start);
  if (program.find('/') == std::string::npos) return "";  // looked up on the PATH
  if (program[0] != '/' && !folder.empty()) program = folder + "/" + program;
  struct stat info {};
  if (stat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size > kMaxProgramBytes) {
    return "";
  }
  std::ifstream in(program, std::ios::binary);
  if (!in) return "";
  Digest digest;
  std::array<char, 1 << 16> buffer{};
  // The last read mostly comes up short and fails, yet gcount() still tells how many bytes
  // arrived; without that second test the file's tail would be missing from the digest.
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    digest.add(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  return digest.hex();
}

}  // namespace league
