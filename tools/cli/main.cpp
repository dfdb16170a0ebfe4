// saferplus: encrypt and decrypt files and streams with SAFER+ from the
// command line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_command.h"
#include "error.h"
#include "hex.h"
#include "run_cipher.h"
#include "saferplus.h"
#include "selftest.h"

namespace {

constexpr const char* kUsage =
    "usage: saferplus encrypt|decrypt --mode ecb|cbc|cfb|ofb --key HEX [--iv HEX]\n"
    "                 [--no-padding] [--byte-order native|reversed]\n"
    "                 [--in FILE] [--out FILE] [--progress]\n"
    "       saferplus bt ar|ar-prime|e1|e21|e22|e3 [--key HEX] [--rand HEX]\n"
    "                 [--address HEX] [--pin HEX | --pin-text TEXT] [--cof HEX]\n"
    "       saferplus selftest\n"
    "       saferplus --help | --version\n";

constexpr const char* kHelp =
    "\n"
    "Encrypts or decrypts standard input (or --in FILE) to standard output (or\n"
    "--out FILE, which appears only once it is complete) with the SAFER+ block\n"
    "cipher, streaming in constant memory.\n"
    "\n"
    "  --mode ecb|cbc|cfb|ofb  ECB and CBC work on 16-byte blocks; CFB and OFB\n"
    "                          are the 8-bit feedback modes, any length\n"
    "  --key HEX               16, 24 or 32 bytes of key, in hex\n"
    "  --key-file FILE         the same hex read from FILE, which keeps the key\n"
    "                          out of the process list\n"
    "  --iv HEX                16 bytes; required for cbc, cfb and ofb, refused\n"
    "                          for ecb; CBC chains from it across the whole input\n"
    "  --no-padding            ECB and CBC without PKCS#7 padding: the input must\n"
    "                          be a whole number of blocks\n"
    "  --byte-order reversed   keys, IVs and 16-byte blocks in the opposite byte\n"
    "                          order (Bluetooth's and several libraries'); in CFB\n"
    "                          and OFB the feedback register runs in that order as\n"
    "                          well. native (the default) is this library's order\n"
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
using cli::usage_error;

std::vector<std::uint8_t> hex_argument(const std::string& name, std::string_view text) {
  auto bytes = cli::parse_hex(text);
  if (!bytes) throw usage_error("bad hex in " + name);
  return *bytes;
}

std::string read_key_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw Error("cannot read " + path + ": " + std::strerror(errno));
  std::string text;
  char buf[256];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 4096;) {
    text.append(buf, n);
  }
  std::memset(buf, 0, sizeof buf);
  std::fclose(f);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

int run_cipher_command(bool encrypt, int argc, char** argv) {
  cli::CipherOptions o;
  o.encrypt = encrypt;
  std::string in_path, out_path, mode, key_text, iv_text, byte_order = "native";
  bool have_mode = false, have_key = false, have_iv = false, progress = isatty(2) != 0;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw usage_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--mode") {
      mode = value(), have_mode = true;
    } else if (arg == "--key") {
      key_text = value(), have_key = true;
    } else if (arg == "--key-file") {
      key_text = read_key_file(value()), have_key = true;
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
    } else if (arg == "--progress") {
      progress = true;
    } else {
      throw usage_error("unknown option " + arg);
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
  if (!have_key) throw usage_error("--key is required");
  o.key = hex_argument("--key", key_text);
  if (o.key.size() != 16 && o.key.size() != 24 && o.key.size() != 32) {
    throw usage_error("--key must be 16, 24 or 32 bytes, not " + std::to_string(o.key.size()));
  }
  if (o.mode == cli::Mode::kEcb && have_iv) throw usage_error("--iv is not used with ecb");
  if (o.mode != cli::Mode::kEcb) {
    if (!have_iv) throw usage_error("--iv is required for " + mode);
    const auto iv = hex_argument("--iv", iv_text);
    if (iv.size() != 16)
      throw usage_error("--iv must be 16 bytes, not " + std::to_string(iv.size()));
    o.iv.emplace();
    std::copy(iv.begin(), iv.end(), o.iv->begin());
  }
  if (!o.padding && !cli::is_block_mode(o.mode)) {
    throw usage_error("--no-padding applies to ecb and cbc only");
  }
  cli::run_cipher(o, in_path, out_path, progress);
  std::fill(o.key.begin(), o.key.end(), 0);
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

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Error& err) {
    std::fprintf(stderr, "saferplus: %s%s\n", err.what(),
                 err.status() == 2 ? " (see saferplus --help)" : "");
    return err.status();
  } catch (const std::exception& err) {
    std::fprintf(stderr, "saferplus: %s\n", err.what());
    return 1;
  }
}
