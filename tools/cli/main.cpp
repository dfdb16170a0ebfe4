// SPDX-License-Identifier: ISC
// saferplus: encrypt and decrypt files and streams with SAFER+ from the
// command line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bluetooth_command.h"
#include "command_line.h"
#include "error.h"
#include "hex.h"
#include "implementations.h"
#include "key_file.h"
#include "mac_command.h"
#include "mode_table.h"
#include "random_bytes.h"
#include "run_cipher.h"
#include "saferplus.h"
#include "secret.h"
#include "selftest.h"
#include "speed.h"

namespace {

using cli::Error;
using cli::SecretBytes;
using cli::SecretText;
using cli::usage_error;

// Built at run time because the mode list and the bt lines come from functions rather than from a
// fixed string.
std::string usage() {
  return "usage: saferplus encrypt|decrypt|-d\n                 --mode " +
         cli::mode_names("|", "|") +
         "\n"
         "                 (--key HEX | --key-file FILE) [--iv HEX | --nonce HEX]\n"
         "                 [--no-padding] [--byte-order native|reversed]\n"
         "                 [--in FILE] [--out FILE] [--progress | --quiet]\n" +
         "       saferplus mac (--key HEX | --key-file FILE) [--in FILE]\n"
         "                 [--tag-length N] [--verify HEX] [--progress | --quiet]\n" +
         "       saferplus keygen [--bytes 16|24|32] [--out FILE]\n" + cli::bluetooth_usage() +
         "       saferplus speed [--seconds N]\n"
         "       saferplus selftest\n"
         "       saferplus -h|--help | -V|--version | COMMAND --help | help COMMAND\n";
}

// Printed after usage() when help is asked for with no command.
constexpr const char* kHelp =
    "\n"
    "  encrypt, decrypt   a file or stream through SAFER+ in constant memory\n"
    "                     (-d is decrypt)\n"
    "  mac                the CMAC tag of a file or stream, or its check\n"
    "  keygen             a fresh random key, in hex, for --key-file\n"
    "  bt                 the Bluetooth security functions built on SAFER+\n"
    "  speed              how fast each implementation runs here\n"
    "  selftest           known answers on every implementation this CPU runs\n"
    "\n"
    "  -V, --version      the version and the implementation in use\n"
    "\n"
    "saferplus COMMAND --help tells more. Options take their value as --name VALUE\n"
    "or --name=VALUE; the short forms -i, -o, -k and -v as -i VALUE or -iVALUE,\n"
    "and -q is --quiet; -- ends the options.\n"
    "\n"
    "Exit status: 0 on success, 1 for bad data or files, 2 for a bad command line.\n";

// An option's name and value padded to the column its text starts in.
std::string column(std::string option) {
  // Pads to 26 columns with at least one space. A 20-character option becomes 26 characters. A
  // 25-character option also becomes 26, ending in one space. A 26-character option becomes 27
  // characters, so a newline and 26 spaces follow and its text starts on the next line.
  constexpr std::size_t kWidth = 26;
  option.resize(std::max(option.size() + 1, kWidth), ' ');
  return option.size() > kWidth ? option + "\n" + std::string(kWidth, ' ') : option;
}

// For decrypt, --mode is shown in brackets, because decrypt can take the mode from a sealed frame.
// The -v line names exactly the modes whose uses_iv is set.
std::string cipher_help(std::string_view command) {
  const auto with_iv = [](const cli::ModeInfo& m) { return m.uses_iv; };
  const bool decrypt = command == "decrypt";
  return "usage: saferplus " + std::string(command) + (decrypt ? " [--mode " : " --mode ") +
         cli::mode_names("|", "|") + (decrypt ? "]" : "") +
         "\n"
         "                 (--key HEX | --key-file FILE) [--iv HEX | --nonce HEX]\n"
         "                 [--no-padding] [--byte-order native|reversed]\n"
         "                 [--in FILE] [--out FILE] [--progress | --quiet]\n"
         "\n"
         "Reads standard input (or --in FILE), writes standard output (or --out FILE),\n"
         "through the SAFER+ block cipher, streaming in constant memory.\n"
         "\n" +
         column("  --mode " + cli::mode_names(
                                  "|", "|", [](const cli::ModeInfo&) { return true; }, true)) +
         "ecb and cbc work on 16-byte blocks; cfb and ofb\n"
         "                          (also named cfb8 and ofb8) are the 8-bit feedback\n"
         "                          modes (any length, one block encryption per byte:\n"
         "                          16 times the work of cfb128 and ofb128, which are\n"
         "                          what OpenSSL calls cfb and ofb); ctr, cfb128 and\n"
         "                          ofb128 the full-block streams (any length), the\n"
         "                          IV their first counter block or register; eax\n"
         "                          and gcm authenticate: they write a sealed frame\n"
         "                          (header, nonce, ciphertext, 16-byte tag) and\n"
         "                          decrypt nothing out of a frame whose tag fails.\n"
         "                          Use eax or gcm for new data. gcm seals at most\n"
         "                          64 GiB less 32 bytes (2^36 - 32) under one nonce:\n"
         "                          a larger input is refused at once where its size\n"
         "                          is known (use eax, which has no such limit).\n"
         "                          Names in any case. decrypt without --mode reads\n"
         "                          the mode from the sealed frame\n"
         "  -k, --key HEX           16, 24 or 32 bytes of key, in hex\n"
         "  --key-file FILE         the same hex read from FILE ('-': standard input),\n"
         "                          white space around it ignored; keeps the key out\n"
         "                          of the process list (saferplus keygen makes one)\n"
         "  -v, --iv HEX            16 bytes, which " +
         cli::mode_names(", ", " and ", with_iv) +
         "\n"
         "                          need (cbc chains from it across the input); ecb\n"
         "                          takes none; for eax and gcm it is --nonce\n"
         "  --nonce HEX             eax and gcm encryption: the nonce (1 to 255 bytes).\n"
         "                          Without it a fresh random one (16 bytes for eax,\n"
         "                          12 for gcm) from getrandom(2); give one for tests\n"
         "                          only: two messages sealed with one nonce and key\n"
         "                          give both away (GCM's tags can then be forged).\n"
         "                          Decryption reads it from the frame\n"
         "  --no-padding            ecb and cbc without PKCS#7 padding: the input must\n"
         "                          be a whole number of blocks\n"
         "  --byte-order reversed   keys, IVs and 16-byte blocks in the opposite byte\n"
         "                          order (Bluetooth's and several libraries'); in cfb\n"
         "                          and ofb the feedback register runs in that order\n"
         "                          too. native (the default) is this library's order,\n"
         "                          the only one of ctr, cfb128, ofb128, eax and gcm\n"
         "  -i, --in FILE           the input ('-' or none: standard input)\n"
         "  -o, --out FILE          the output ('-' or none: standard output). A\n"
         "                          regular file appears (or is replaced, keeping its\n"
         "                          mode and owner) only once complete; a new one gets\n"
         "                          0666 less the umask; a symbolic link is followed;\n"
         "                          a FIFO or device is written in place\n"
         "  --progress              a progress line on standard error and a summary\n"
         "                          at the end (the line alone is shown anyway when\n"
         "                          standard error is a terminal)\n"
         "  -q, --quiet             no progress line\n"
         "\n"
         "Binary output is not written to a terminal: redirect it, pipe it, or ask\n"
         "for it with --out -.\n"
         "\n"
         "Decrypting eax or gcm, no plaintext is written before the tag is verified:\n"
         "--out FILE streams into a temporary file renamed into place only once the\n"
         "tag is good; standard output (or a FIFO) gets the plaintext held in memory,\n"
         "up to 64 MiB (larger frames are refused there: give --out FILE). A bad tag,\n"
         "a wrong key or a frame cut short is 'authentication failed', status 1, and\n"
         "no output at all.\n"
         "\n"
         "The other modes do not authenticate. Decrypting them to standard output or\n"
         "a FIFO, the blocks before the last are written as they come, so when the\n"
         "padding of ecb or cbc turns out bad they have already gone out; with\n"
         "--out FILE a failed run writes nothing.\n";
}

// Each entry gives the long name, the short letter (0 for none) and whether a value follows, which
// matches the -k, -v, -i, -o and -q forms the help lists.
constexpr cli::OptionSpec kCipherOptions[] = {
    {"--mode", 0, true},     {"--key", 'k', true},       {"--key-file", 0, true},
    {"--iv", 'v', true},     {"--no-padding", 0, false}, {"--byte-order", 0, true},
    {"--in", 'i', true},     {"--out", 'o', true},       {"--progress", 0, false},
    {"--quiet", 'q', false}, {"--nonce", 0, true},
};

// Hex for a key, an IV: a bad one is a bad command line (status 2) when it
// was on the command line, bad data (status 1) when it came from a file.
SecretBytes hex_value(const std::string& name, std::string_view text, int status) {
  // parse_hex gives nothing for text that is not hex; status picks exit code 2 for the command
  // line or 1 for a file.
  auto bytes = cli::parse_hex(text);
  if (!bytes) throw Error("bad hex in " + name, status);
  return std::move(*bytes);
}

// A file name for --in, --out or --key-file: "-" is the standard stream,
// and an empty one is a mistake rather than that stream.
std::string path_value(const cli::Options& opts, std::string_view name) {
  // An absent option gives "", which callers read as the standard stream. An option given with an
  // empty value is refused, so it cannot quietly mean that stream.
  const auto value = opts.value(name);
  if (!value) return "";
  if (value->empty()) {
    throw usage_error(std::string(name) + " needs a file name, not an empty one ('-' is the " +
                      (name == "--out" ? "standard output)" : "standard input)"));
  }
  return std::string(*value);
}

// The key of --key or --key-file, checked for its length.
SecretBytes load_key(const cli::GivenOption& key_option, const std::string& key_file) {
  // The callers pick --key first and --key-file second, and have already refused the two together,
  // so the spec name tells which one was given.
  const bool from_file = key_option.spec->name == "--key-file";
  const std::string key_name(key_option.spec->name);
  SecretText key_text;
  if (from_file) {
    key_text = cli::read_key_file(key_file);
  } else {
    // The hex from the command line is also copied into a SecretText, so both sources are parsed
    // from the same kind of buffer.
    key_text.assign(key_option.value.begin(), key_option.value.end());
  }
  // A bad key from a file is bad data (status 1); a bad key typed on the command line is a bad
  // command line (status 2).
  const int status = from_file ? 1 : 2;
  SecretBytes key = hex_value(key_name, std::string_view(key_text.data(), key_text.size()), status);
  // Only 16, 24 or 32 bytes are accepted: 40 hex digits, for example, give 20 bytes and are
  // refused with "not 20".
  if (key.size() != 16 && key.size() != 24 && key.size() != 32) {
    throw Error(key_name + (from_file ? " must hold" : " must be") + " 16, 24 or 32 bytes, not " +
                    std::to_string(key.size()),
                status);
  }
  return key;
}

// The summary appears only with --progress, and --progress also forces the line. The mac command
// passes no out_standard, because its output is a single hex line.
cli::ProgressChoice progress_choice(const cli::Options& opts, bool in_standard,
                                    bool out_standard = false) {
  cli::ProgressChoice progress;
  progress.summary = opts.has("--progress");
  // On its own only where it cannot get in the way of typing the input, nor
  // of the output itself going to the terminal (--out -).
  progress.line =
      progress.summary || (!opts.has("--quiet") && isatty(2) != 0 &&
                           !(in_standard && isatty(0) != 0) && !(out_standard && isatty(1) != 0));
  return progress;
}

// Every command-line check runs before load_key, so a bad command line exits with status 2 without
// reading a key file, and the key is held only once the run is certain to start.
int run_cipher_command(bool encrypt, std::string_view command, std::span<char* const> args) {
  const cli::Options opts = cli::parse_options(args, kCipherOptions);
  if (opts.help) {
    std::fputs(cipher_help(command).c_str(), stdout);
    return 0;
  }
  opts.refuse_together("--key", "--key-file");
  opts.refuse_together("--progress", "--quiet");
  cli::CipherOptions o;
  o.encrypt = encrypt;

  const auto mode_name = opts.value("--mode");
  // A sealed frame records its mode: decrypt takes it from there, and the
  // options only another mode takes then need a --mode to go with.
  o.mode_from_frame = !encrypt && !mode_name;
  if (o.mode_from_frame) {
    // These options each belong to some particular mode, so without --mode they are refused rather
    // than silently ignored.
    for (const char* other : {"--iv", "--nonce", "--no-padding", "--byte-order"}) {
      if (const cli::GivenOption* g = opts.find(other)) {
        throw usage_error("--mode is required with " + std::string(g->typed) + " (" +
                          cli::mode_names(", ", " or ") + ")");
      }
    }
  }
  if (!mode_name && encrypt) {
    throw usage_error("--mode is required (" + cli::mode_names(", ", " or ") + ")");
  }
  // Without --mode (reached only by a decrypt, given the checks above), the gcm entry is looked
  // up, so the sealed-mode branch below applies.
  const cli::ModeInfo* mode = cli::find_mode(mode_name.value_or("gcm"));
  if (mode == nullptr) {
    throw usage_error("unknown mode " + cli::quoted_argument(*mode_name) + " (" +
                      cli::mode_names(", ", " or ") + ")");
  }
  o.mode = mode->mode;
  // The byte order defaults to native, and only the two exact words are accepted.
  const std::string_view byte_order = opts.value("--byte-order").value_or("native");
  if (byte_order != "native" && byte_order != "reversed") {
    throw usage_error("unknown byte order " + cli::quoted_argument(byte_order) +
                      " (native or reversed)");
  }
  o.reversed = byte_order == "reversed";
  const cli::GivenOption* key_option = opts.find("--key");
  if (key_option == nullptr) key_option = opts.find("--key-file");
  if (key_option == nullptr) throw usage_error("--key (or --key-file) is required");
  // Reversed order exists only for the four modes listed; the help text gives native as the only
  // order for ctr, cfb128, ofb128, eax and gcm.
  if (o.reversed && mode->mode != cli::Mode::kEcb && mode->mode != cli::Mode::kCbc &&
      mode->mode != cli::Mode::kCfb && mode->mode != cli::Mode::kOfb) {
    throw usage_error("--byte-order reversed is for ecb, cbc, cfb and ofb only, not " +
                      std::string(mode->name));
  }
  // An IV and a nonce are never accepted together, so the sealed branch below can take --iv as the
  // nonce when --nonce is absent.
  opts.refuse_together("--iv", "--nonce");
  if (mode->sealed) {
    const cli::GivenOption* nonce = opts.find("--nonce");
    if (nonce == nullptr) nonce = opts.find("--iv");
    // A sealed decrypt reads its nonce from the frame, so a nonce given here is refused rather
    // than ignored.
    if (nonce != nullptr && !encrypt) {
      throw usage_error(std::string(nonce->typed) + " is not used to decrypt " +
                        std::string(mode->name) + ": the nonce is in the frame");
    }
    if (nonce != nullptr) {
      const auto n = hex_value(std::string(nonce->spec->name), nonce->value, 2);
      // The nonce must be 1 to 255 bytes: a 12-byte gcm nonce passes, while 0 bytes or 256 bytes
      // are refused. If no nonce is given, o.nonce stays empty.
      if (n.empty() || n.size() > 255) {
        throw usage_error(std::string(nonce->spec->name) + " must be 1 to 255 bytes, not " +
                          std::to_string(n.size()));
      }
      o.nonce.assign(n.begin(), n.end());
    }
  } else if (opts.has("--nonce")) {
    throw usage_error("--nonce is for eax and gcm, not " + std::string(mode->name));
  }
  // For sealed modes, --iv was already read as the nonce, so it is not read again here as an IV.
  const auto iv_text = mode->sealed ? std::nullopt : opts.value("--iv");
  if (!mode->uses_iv && iv_text) {
    throw usage_error("--iv is not used with " + std::string(mode->name));
  }
  if (mode->uses_iv) {
    if (!iv_text) throw usage_error("--iv is required for " + std::string(mode->name));
    const auto iv = hex_value("--iv", *iv_text, 2);
    // The IV must be exactly one 16-byte block. The size is checked before the copy, so the copy
    // into o.iv writes 16 bytes.
    if (iv.size() != 16)
      throw usage_error("--iv must be 16 bytes, not " + std::to_string(iv.size()));
    o.iv.emplace();
    std::copy(iv.begin(), iv.end(), o.iv->begin());
  }
  // Padding is on by default; --no-padding is accepted only by modes marked as block modes.
  o.padding = !opts.has("--no-padding");
  if (!o.padding && !mode->blocks) {
    throw usage_error("--no-padding applies to block modes only, not " + std::string(mode->name));
  }

  const std::string in_path = path_value(opts, "--in");
  const std::string out_path = path_value(opts, "--out");
  const std::string key_file = path_value(opts, "--key-file");
  // Both an absent path ("") and "-" mean the standard stream.
  const bool in_standard = in_path.empty() || in_path == "-";
  const bool out_standard = out_path.empty() || out_path == "-";
  // A key file read from standard input would use up the same descriptor the data needs.
  if (key_file == "-" && in_standard) {
    throw usage_error("--key-file - reads standard input, so the data needs --in FILE");
  }
  // As age does: binary is not sprayed over a terminal unless asked for.
  if (out_path.empty() && isatty(1) != 0) {
    throw Error(
        "standard output is a terminal: not writing binary there (redirect it, pipe it, or "
        "give --out -)");
  }

  // The key is loaded last, after the terminal check, so a refused run never reads the key file.
  o.key = load_key(*key_option, key_file);
  const cli::ProgressChoice progress = progress_choice(opts, in_standard, out_standard);
  // Standard streams are passed as "", which Input reads as standard input.
  cli::run_cipher(o, in_standard ? "" : in_path, out_standard ? "" : out_path, progress);
  return 0;
}

constexpr const char* kMacHelp =
    "usage: saferplus mac (--key HEX | --key-file FILE) [--in FILE]\n"
    "                 [--tag-length N] [--verify HEX] [--progress | --quiet]\n"
    "\n"
    "The CMAC (OMAC1) tag of standard input (or --in FILE) under a SAFER+ key,\n"
    "printed in hex on a line of its own; streams in constant memory.\n"
    "\n"
    "  -k, --key HEX           16, 24 or 32 bytes of key, in hex\n"
    "  --key-file FILE         the same hex read from FILE ('-': standard input)\n"
    "  -i, --in FILE           the message ('-' or none: standard input)\n"
    "  --tag-length N          the tag's first N bytes, 4 to 16 (default 16); with\n"
    "                          --verify, the length the tag to check must have\n"
    "  --verify HEX            print nothing; the status says whether HEX is the\n"
    "                          message's tag: 0 if it is, 1 with 'tag does not\n"
    "                          match' if not. HEX is the whole 16-byte tag, or\n"
    "                          exactly --tag-length bytes: a shorter tag is\n"
    "                          refused, never checked on fewer bytes. Compared\n"
    "                          in constant time by the library\n"
    "  --progress              a progress line and a summary on standard error\n"
    "  -q, --quiet             no progress line\n";

constexpr cli::OptionSpec kMacOptions[] = {
    {"--key", 'k', true},      {"--key-file", 0, true}, {"--in", 'i', true},
    {"--tag-length", 0, true}, {"--verify", 0, true},   {"--progress", 0, false},
    {"--quiet", 'q', false},
};

int run_mac_command(std::span<char* const> args) {
  const cli::Options opts = cli::parse_options(args, kMacOptions);
  if (opts.help) {
    std::fputs(kMacHelp, stdout);
    return 0;
  }
  opts.refuse_together("--key", "--key-file");
  opts.refuse_together("--progress", "--quiet");
  const cli::GivenOption* key_option = opts.find("--key");
  if (key_option == nullptr) key_option = opts.find("--key-file");
  if (key_option == nullptr) throw usage_error("--key (or --key-file) is required");
  std::size_t tag_length = 16;
  if (const auto text = opts.value("--tag-length")) {
    const std::string t(*text);
    // At most two digits, so stoul cannot throw or overflow. "8" gives 8. "017" and "x" give 0.
    // Anything outside 4 to 16 is then refused.
    const bool digits = !t.empty() && t.size() <= 2 && std::all_of(t.begin(), t.end(), [](char c) {
      return c >= '0' && c <= '9';
    });
    tag_length = digits ? std::stoul(t) : 0;
    if (tag_length < 4 || tag_length > 16) {
      throw usage_error("--tag-length takes 4 to 16 bytes, not " + cli::quoted_argument(t));
    }
  }
  std::optional<std::vector<std::uint8_t>> verify;
  if (const auto text = opts.value("--verify")) {
    // The length checked is the one the command line fixes, never the
    // received tag's own: whoever supplies a 4-byte tag does not get a
    // 32-bit check.
    const auto tag = hex_value("--verify", *text, 2);
    // With no --tag-length, tag_length stays 16, so an 8-byte --verify value is refused with a
    // hint to give --tag-length 8.
    if (tag.size() != tag_length) {
      throw usage_error(opts.value("--tag-length")
                            ? "--verify takes a tag of " + std::to_string(tag_length) +
                                  " bytes, as --tag-length says, not " + std::to_string(tag.size())
                            : "--verify takes a whole 16-byte tag, not " +
                                  std::to_string(tag.size()) +
                                  " bytes (a shorter one needs --tag-length)");
    }
    verify.emplace(tag.begin(), tag.end());
  }
  const std::string in_path = path_value(opts, "--in");
  const std::string key_file = path_value(opts, "--key-file");
  const bool in_standard = in_path.empty() || in_path == "-";
  // As in the cipher command, the key file and the message cannot both come from standard input.
  if (key_file == "-" && in_standard) {
    throw usage_error("--key-file - reads standard input, so the message needs --in FILE");
  }
  const SecretBytes key = load_key(*key_option, key_file);
  // The exit status is whatever run_mac returns; a tag that does not match arrives as a thrown
  // Error instead.
  return cli::run_mac(key, in_standard ? "" : in_path, tag_length, verify,
                      progress_choice(opts, in_standard));
}

constexpr const char* kKeygenHelp =
    "usage: saferplus keygen [--bytes 16|24|32] [--out FILE]\n"
    "\n"
    "A fresh random key from getrandom(2), in hex on a line of its own (what\n"
    "--key-file reads), on standard output or into a new file.\n"
    "\n"
    "  --bytes N               16, 24 or 32 bytes of key (default 32)\n"
    "  -o, --out FILE          a new file ('-' or none: standard output), made\n"
    "                          0600 whatever the umask; a file already there is\n"
    "                          refused, never replaced: whatever was sealed\n"
    "                          under the old key would be lost with it\n";

// keygen has no --key or --in options; its only input is getrandom(2).
constexpr cli::OptionSpec kKeygenOptions[] = {{"--bytes", 0, true}, {"--out", 'o', true}};

// All of data to fd; errno on failure.
bool write_all(int fd, const char* data, std::size_t n) {
  // Loops until every byte is written, because write may take only part. A signal is retried. A
  // write of nothing counts as failure, so the loop cannot spin forever.
  while (n > 0) {
    const ssize_t put = write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

int run_keygen(std::span<char* const> args) {
  const cli::Options opts = cli::parse_options(args, kKeygenOptions);
  if (opts.help) {
    std::fputs(kKeygenHelp, stdout);
    return 0;
  }
  // Only these exact strings pass: "016" or "32 " are refused instead of being parsed as numbers.
  const std::string_view bytes_text = opts.value("--bytes").value_or("32");
  if (bytes_text != "16" && bytes_text != "24" && bytes_text != "32") {
    throw usage_error("--bytes takes 16, 24 or 32, not " + cli::quoted_argument(bytes_text));
  }
  const std::size_t bytes = bytes_text == "16" ? 16 : bytes_text == "24" ? 24 : 32;
  const std::string out_path = path_value(opts, "--out");

  SecretBytes key(bytes);
  cli::random_bytes(key.data(), key.size(), "a random key");
  // The hex built in wiped memory: neither a std::string nor stdio's
  // buffer keeps a copy.
  SecretText text;
  // Two hex digits per byte plus the newline, e.g. 65 for 32 bytes, reserved up front so the
  // pushes below never reallocate.
  text.reserve(2 * bytes + 1);
  for (const std::uint8_t b : key) {
    // The high nibble is written first, so byte 0xa5 becomes "a5".
    text.push_back(cli::hex_char(b >> 4u));
    text.push_back(cli::hex_char(b & 15u));
  }
  text.push_back('\n');

  if (out_path.empty() || out_path == "-") {
    // Flushes whatever stdio holds before writing to descriptor 1 directly, so the two outputs
    // cannot come out of order.
    std::fflush(stdout);
    if (!write_all(1, text.data(), text.size())) {
      throw Error(std::string("cannot write standard output: ") + std::strerror(errno));
    }
    return 0;
  }
  // O_EXCL: never an existing file, nor a symbolic link's target.
  const int fd =
      open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
  // EEXIST gets its own note, because O_EXCL refuses any existing name.
  if (fd < 0) {
    const int err = errno;
    throw Error("cannot write " + out_path + ": " + std::strerror(err) +
                (err == EEXIST ? " (keygen never replaces a key file)" : ""));
  }
  // The umask may have taken bits from 0600 (never added any): set it whole.
  const bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                       write_all(fd, text.data(), text.size()) && fsync(fd) == 0;
  const int write_err = errno;
  const bool closed = close(fd) == 0;
  const int close_err = errno;
  if (!written || !closed) {
    // The file was created by this run (O_EXCL), so removing it deletes only a partial key and
    // nothing that was there before.
    unlink(out_path.c_str());
    throw Error("cannot write " + out_path + ": " + std::strerror(written ? close_err : write_err));
  }
  return 0;
}

// Takes no arguments. It prints the version, the active implementation with its timing class, and
// every implementation this CPU can run.
int print_version(std::span<char* const> args) {
  if (!args.empty()) throw usage_error("unexpected argument " + cli::quoted_argument(args[0]));
  const std::uint32_t active = saferplus_implementation_active();
  std::string runs;
  // Each name gets a leading space, because the format has none after "runs:".
  for (const auto& impl : cli::runnable_implementations()) runs += " " + impl.name;
  std::printf("saferplus %s\nimplementation: %s, %s (this CPU runs:%s)\n", SAFERPLUS_VERSION,
              saferplus_implementation_name(active),
              cli::timing_of(saferplus_implementation_flags(active)).c_str(), runs.c_str());
  return 0;
}

// Declared ahead because print_help calls run_command, which calls it back.
int print_help(std::span<char* const> args);

// -d is passed on as "decrypt", so its help and messages name the full command.
int run_command(std::string_view command, std::span<char* const> args) {
  if (command == "--help" || command == "-h" || command == "help") return print_help(args);
  if (command == "--version" || command == "-V") return print_version(args);
  if (command == "selftest") return cli::run_selftest(args);
  if (command == "speed") return cli::run_speed(args);
  if (command == "bt") return cli::run_bluetooth(args);
  if (command == "mac") return run_mac_command(args);
  if (command == "keygen") return run_keygen(args);
  if (command == "encrypt") return run_cipher_command(true, command, args);
  if (command == "decrypt" || command == "-d") return run_cipher_command(false, "decrypt", args);
  throw usage_error("unknown command " + cli::quoted_argument(command));
}

// "saferplus help COMMAND ..." is "saferplus COMMAND ... --help".
int print_help(std::span<char* const> args) {
  // "help help" and "help --help" ask for this same text.
  while (!args.empty() &&
         (std::string_view(args[0]) == "help" || std::string_view(args[0]) == "--help" ||
          std::string_view(args[0]) == "-h")) {
    args = args.subspan(1);
  }
  if (args.empty()) {
    std::printf("%s%s", usage().c_str(), kHelp);
    return 0;
  }
  // After the words are stripped, only command words may remain, so "help encrypt --mode" is
  // refused.
  for (char* arg : args) {
    if (arg[0] == '-') throw usage_error("unexpected argument " + cli::quoted_argument(arg));
  }
  // with_help holds char* rather than const char*, which a string literal cannot give. The array
  // is static, so the pointer stays valid after the function returns.
  static char help[] = "--help";
  // "help bt e1" becomes run_command("bt", {"e1", "--help"}).
  std::vector<char*> with_help(args.begin() + 1, args.end());
  with_help.push_back(help);
  return run_command(args[0], with_help);
}

int run(int argc, char** argv) {
  // argv[1] is the command, and the arguments after it are passed on without copying.
  if (argc < 2) throw usage_error("no command given");
  return run_command(argv[1], std::span<char* const>(argv + 2, argv + argc));
}

// Standard output is written through stdio: a failed write shows only
// when the buffer goes out, and is an error like any other.
void flush_standard_output() {
  // errno is cleared first, so strerror is added only when the flush itself set errno.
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
  // F_GETFD fails with EBADF only on a closed descriptor. open takes the lowest free number, which
  // is this one because every lower descriptor is already open or held. Any other number it gets
  // is closed again.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) close(held);
  }
}

// Where a bad command line finds its usage: "saferplus encrypt --help",
// "saferplus bt e1 --help", or the tool's own.
std::string help_hint(int argc, char** argv) {
  // Passing "" when there is no command makes the hint the tool's own "saferplus --help".
  const std::string_view command = argc >= 2 ? argv[1] : "";
  std::string hint = "saferplus ";
  // A bt subcommand gets its own help only if it is a known function or pin-audit; otherwise the
  // hint is for bt as a whole.
  if (command == "bt" && argc >= 3 &&
      (cli::is_bluetooth_function(argv[2]) || std::string_view(argv[2]) == "pin-audit")) {
    hint.append("bt ").append(argv[2]).append(" ");
  } else if (command == "encrypt" || command == "decrypt" || command == "bt" || command == "mac" ||
             command == "keygen" || command == "speed" || command == "selftest") {
    hint.append(command).append(" ");
  } else if (command == "-d") {
    hint.append("decrypt ");
  }
  return hint + "--help";
}

}  // namespace

// Descriptors are held first, before anything is opened. Standard output is flushed before
// returning, so a failed write becomes status 1. Errors print their message; only status 2 adds
// the help hint. Any other exception gives status 1.
int main(int argc, char** argv) {
  hold_closed_standard_descriptors();
  try {
    const int status = run(argc, argv);
    flush_standard_output();
    return status;
  } catch (const Error& err) {
    std::fprintf(stderr, "saferplus: %s%s\n", err.what(),
                 err.status() == 2 ? (" (see " + help_hint(argc, argv) + ")").c_str() : "");
    return err.status();
  } catch (const std::exception& err) {
    std::fprintf(stderr, "saferplus: %s\n", err.what());
    return 1;
  }
}
