// brivane completion bash: a completion script for bash. Command names come
// from the tool's own table; the options of a command are read from its
// --help when completing, so the script never lags behind the tool.
#include <cstdio>
#include <string>
#include <string_view>

#include "commands.h"

namespace brivane::tool {

int cmd_completion(int argc, char** argv) {
  const char* usage =
      "usage: brivane completion bash\n\n"
      "Prints a bash completion script for brivane. Load it in the current shell with\n"
      "  source <(brivane completion bash)\n"
      "or install it as share/bash-completion/completions/brivane (cmake --install\n"
      "and the Debian package do).\n";
  if (wants_help(argc, argv, usage)) return 0;
  if (argc < 2) return usage_error("completion", "missing SHELL (bash)");
  if (argc > 2) return usage_error("completion", "too many arguments");
  if (std::string_view(argv[1]) != "bash") return usage_error("completion", "only bash is known");
  std::string names;
  for (const Command& c : commands()) names += std::string(c.name) + " ";
  std::printf(
      "# bash completion for brivane (brivane completion bash)\n"
      "_brivane() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
      "  COMPREPLY=()\n"
      "  if ((COMP_CWORD == 1)); then\n"
      "    COMPREPLY=($(compgen -W '%s--help --version' -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  if [[ $cur == -* ]]; then\n"
      "    local opts\n"
      "    opts=$(\"${COMP_WORDS[0]}\" \"${COMP_WORDS[1]}\" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u)\n"
      "    COMPREPLY=($(compgen -W \"$opts --help\" -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  case ${COMP_WORDS[1]} in\n"
      "    completion) COMPREPLY=($(compgen -W 'bash' -- \"$cur\")) ;;\n"
      "    *) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
      "  esac\n"
      "}\n"
      "complete -o filenames -F _brivane brivane\n",
      names.c_str());
  return 0;
}

}  // namespace brivane::tool
