// libFuzzer harness: the runner's command line. The input is split at zero bytes into
// arguments. Besides not crashing, the parser keeps its promises: it answers with options or
// with one line of error, never both; the options it gives are within their ranges; and parsing
// the same arguments again gives the same answer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bench/fuzz/fuzz_support.h"
#include "cli/cli_options.h"

namespace {

using namespace zorvalin;
using fuzz::require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args;
  for (const std::string_view arg : fuzz::nul_separated({reinterpret_cast<const char*>(data), size}, 64))
    args.emplace_back(arg);
  const cli::ParseResult first = cli::parse_command_line(args, 8);
  require(first.options.has_value() != !first.error.empty());
  require(first.error.find('\n') == std::string::npos);
  if (first.options) {
    const cli::CliOptions& o = *first.options;
    require(o.run.count >= 1 && o.run.count <= 9999);
    require(o.run.pvalue_digits >= 3 && o.run.pvalue_digits <= 7);
    require(o.run.max_concurrent >= 1 && o.run.max_concurrent <= 30);
    require(o.run.length >= 0 && o.run.length <= 999999999 && o.run.length_unit >= 0 && o.run.length_unit <= 2);
    if (!o.help && !o.version && !o.list_tests && !o.merge) require(!o.run.input_path.empty());
    if (o.shard) require(o.shard->first >= 0 && o.shard->first < o.shard->second);
  }
  const cli::ParseResult again = cli::parse_command_line(args, 8);
  require(again.error == first.error && again.options.has_value() == first.options.has_value());
  return 0;
}
