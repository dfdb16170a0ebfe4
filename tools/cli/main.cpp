// saferplus: encrypt and decrypt files and streams with SAFER+ from the
// command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_command.h"
#include "error.h"
#include "hex.h"
#include "option_value.h"
#include "run_cipher.h"
#include "saferplus.h"
#include "secret.h"
#include "selftest.h"

namespace {

constexpr const char* kUsage =
    "usage: saferplus encrypt|decrypt --mode ecb|cbc|cfb|ofb\n"
    "                 (--key HEX | --key-file FILE) [--iv HEX]\n"
    "                 [--no-padding] [--byte-order native|reversed]\n"
    "                 [--in FILE] [--out FILE] [--progress]\n"
    "       saferplus bt ar|ar-prime|e1|e21|e22|e3 [--key HEX] [--rand HEX]\n"
    "                 [--address HEX] [--pin HEX | --pin-text TEXT] [--cof HEX]\n"
    "       saferplus selftest\n"
    "       saferplus --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Encrypts or decrypts standard input (or --in FILE) to standard output (or\n"
    "--out FILE) with the SAFER+ block cipher, streaming in constant memory.\n"
    "\n"
    "  --mode ecb|cbc|cfb|ofb  ECB and CBC work on 16-byte blocks; CFB and OFB\n"
    "                          are the 8-bit feedback modes, any length\n"
    "  --key HEX               16, 24 or 32 bytes of key, in hex\n"
    "  --key-file FILE         the same hex read from FILE (white space around it\n"
    "                          ignored), which keeps the key out of the process\n"
    "                          list\n"
    "  --iv HEX                16 bytes; required for cbc, cfb and ofb, refused\n"
    "                          for ecb; CBC chains from it across the whole input\n"
    "  --no-padding            ECB and CBC without PKCS#7 padding: the input must\n"
    "                          be a whole number of blocks\n"
    "  --byte-order reversed   keys, IVs and 16-byte blocks in the opposite byte\n"
    "                          order (Bluetooth's and several libraries'); in CFB\n"
    "                          and OFB the feedback register runs in that order as\n"
    "                          well. native (the default) is this library's order\n"
    "  --out FILE              a regular file appears (or is replaced, keeping\n"
    "                          its mode and owner) only once it is complete; a\n"
    "                          new one gets 0666 less the umask; a symbolic link\n"
    "                          is followed; a FIFO or device is written in place\n"
    "  --progress              a progress line on standard error (shown anyway\n"
    "                          when standard error is a terminal)\n"
    "\n"
    "  bt FUNCTION             a Bluetooth security function, every value in the\n"
    "                          order of the Bluetooth Core specification:\n"
    "                            ar, ar-prime  --key --rand (the 16-byte input)\n"
    "                            e1            --key --rand --address: SRES, ACO\n"
    "                            e21           --rand --address\n"
    "                            e22           --rand --pin|--pin-text --address\n"
    "                            e3            --key --rand --cof\n"
    "                          (--address 6 bytes, --cof 12, the PIN 1 to 16)\n"
    "  selftest                runs the built-in known answers\n"
    "\n"
    "Exit status: 0 on success, 1 for bad data or files, 2 for a bad command line.\n";

using cli::Error;
using cli::SecretBytes;
using cli::SecretText;
using cli::usage_error;

// Longer than any key written out in hex with some spacing: past it, the
// file is not a key file.
constexpr std::size_t kMaxKeyFile = 4096;

const std::set<std::string> kCipherOptions = {"--mode", "--key",        "--key-file",
                                              "--iv",   "--no-padding", "--byte-order",
                                              "--in",   "--out",        "--progress"};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The file's text with the white space around it taken off. Read with
// read(2) into memory that is wiped, so no copy of the key stays in a
// stdio buffer.
SecretText read_key_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw Error("cannot read " + path + ": " + std::strerror(errno));
  SecretText text(kMaxKeyFile + 1);
  std::size_t n = 0;
  while (n < text.size()) {
    const ssize_t got = read(fd, text.data() + n, text.size() - n);
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int err = errno;
      close(fd);
      throw Error("cannot read " + path + ": " + std::strerror(err));
    }
    n += static_cast<std::size_t>(got);
  }
  close(fd);
  if (n > kMaxKeyFile) {
    throw Error("--key-file " + path + " is too long for a key (more than " +
                std::to_string(kMaxKeyFile) + " bytes)");
  }
  std::size_t begin = 0;
  while (begin < n && is_space(text[begin])) ++begin;
  while (n > begin && is_space(text[n - 1])) --n;
  return SecretText(text.begin() + static_cast<std::ptrdiff_t>(begin),
                    text.begin() + static_cast<std::ptrdiff_t>(n));
}

// Hex for a key, an IV: a bad one is a bad command line (status 2) when it
// was on the command line, bad data (status 1) when it came from a file.
SecretBytes hex_value(const std::string& name, std::string_view text, int status) {
  auto bytes = cli::parse_hex(text);
  if (!bytes) throw Error("bad hex in " + name, status);
  return std::move(*bytes);
}

int run_cipher_command(bool encrypt, int argc, char** argv) {
  cli::CipherOptions o;
  o.encrypt = encrypt;
  std::string in_path, out_path, mode, key_file, byte_order = "native";
  SecretText key_text;
  std::string_view iv_text;
  bool have_mode = false, have_iv = false, progress = isatty(2) != 0;
  const char* key_option = nullptr;  // --key or --key-file, once seen
  std::set<std::string> seen;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (kCipherOptions.count(arg) == 0) throw usage_error("unknown option " + arg);
    if (!seen.insert(arg).second) throw usage_error(arg + " given twice");
    auto value = [&] { return cli::option_value(argc, argv, i, cli::starts_with_dashes); };
    if (arg == "--key" || arg == "--key-file") {
      if (key_option != nullptr) throw usage_error(arg + " given with " + key_option);
      key_option = argv[i];
    }
    if (arg == "--mode") {
      mode = value(), have_mode = true;
    } else if (arg == "--key") {
      const std::string_view text = value();
      key_text.assign(text.begin(), text.end());
    } else if (arg == "--key-file") {
      key_file = value();
    } else if (arg == "--iv") {
      iv_text = value(), have_iv = true;
    } else if (arg == "--no-padding") {
      o.padding = false;
    } else if (arg == "--byte-order") {
      byte_order = value();
    } else if (arg == "--in") {
      in_path = value();
    } else if (arg == "--out") {
      out_path = value();
    } else {
      progress = true;  // --progress
    }
  }
  if (!have_mode) throw usage_error("--mode is required (ecb, cbc, cfb or ofb)");
  if (mode == "ecb") {
    o.mode = cli::Mode::kEcb;
  } else if (mode == "cbc") {
    o.mode = cli::Mode::kCbc;
  } else if (mode == "cfb") {
    o.mode = cli::Mode::kCfb;
  } else if (mode == "ofb") {
    o.mode = cli::Mode::kOfb;
  } else {
    throw usage_error("unknown mode '" + mode + "' (ecb, cbc, cfb or ofb)");
  }
  if (byte_order != "native" && byte_order != "reversed") {
    throw usage_error("unknown byte order '" + byte_order + "' (native or reversed)");
  }
  o.reversed = byte_order == "reversed";
  if (key_option == nullptr) throw usage_error("--key (or --key-file) is required");
  if (o.mode == cli::Mode::kEcb && have_iv) throw usage_error("--iv is not used with ecb");
  if (o.mode != cli::Mode::kEcb) {
    if (!have_iv) throw usage_error("--iv is required for " + mode);
    const auto iv = hex_value("--iv", iv_text, 2);
    if (iv.size() != 16)
      throw usage_error("--iv must be 16 bytes, not " + std::to_string(iv.size()));
    o.iv.emplace();
    std::copy(iv.begin(), iv.end(), o.iv->begin());
  }
  if (!o.padding && !cli::is_block_mode(o.mode)) {
    throw usage_error("--no-padding applies to ecb and cbc only");
  }
  const bool from_file = std::string_view(key_option) == "--key-file";
  if (from_file) key_text = read_key_file(key_file);
  const int status = from_file ? 1 : 2;
  o.key = hex_value(key_option, std::string_view(key_text.data(), key_text.size()), status);
  if (o.key.size() != 16 && o.key.size() != 24 && o.key.size() != 32) {
    throw Error(std::string(key_option) + (from_file ? " must hold" : " must be") +
                    " 16, 24 or 32 bytes, not " + std::to_string(o.key.size()),
                status);
  }
  cli::run_cipher(o, in_path, out_path, progress);
  return 0;
}

int run(int argc, char** argv) {
  if (argc < 2) throw usage_error("no command given");
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (command == "--version") {
    std::printf("saferplus %s\n", SAFERPLUS_VERSION);
    return 0;
  }
  if (command == "selftest") return cli::run_selftest();
  if (command == "bt") return cli::run_bluetooth(argc, argv, 2);
  if (command == "encrypt" || command == "decrypt") {
    return run_cipher_command(command == "encrypt", argc, argv);
  }
  throw usage_error("unknown command '" + command + "'");
}

// Standard output is written through stdio: a failed write shows only
// when the buffer goes out, and is an error like any other.
void flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw Error(std::string("cannot write standard output") +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
  }
}

// A standard descriptor the caller closed would be taken by the next file
// opened (the output file, say), and the messages meant for it written into
// that. Each closed one is held by /dev/null, opened the wrong way round
// (standard input for writing, the others for reading), so that using it
// still fails as it would have.
void hold_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) close(held);
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_closed_standard_descriptors();
  try {
    const int status = run(argc, argv);
    flush_standard_output();
    return status;
  } catch (const Error& err) {
    std::fprintf(stderr, "saferplus: %s%s\n", err.what(),
                 err.status() == 2 ? " (see saferplus --help)" : "");
    return err.status();
  } catch (const std::exception& err) {
    std::fprintf(stderr, "saferplus: %s\n", err.what());
    return 1;
  }
}
