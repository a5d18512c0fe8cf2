"""Writes the manual page of the brivane tool from its own --help texts.

    make_manpage.py BRIVANE OUTPUT.1

Run at build time on the tool just built: the page is the tool's --help and
each command's --help, so it says what the tool says and never drifts.
"""

import re
import subprocess
import sys


def help_text(tool, *args):
    done = subprocess.run([tool, *args, "--help"], capture_output=True, text=True, check=True)
    return done.stdout


def roff(text):
    """Plain text as a no-fill roff block: backslashes, leading dots and
    quotes escaped, hyphens kept as hyphens."""
    out = []
    for line in text.rstrip("\n").split("\n"):
        line = line.replace("\\", "\\e").replace("-", "\\-")
        if line.startswith((".", "'")):
            line = "\\&" + line
        out.append(line)
    return ".nf\n" + "\n".join(out) + "\n.fi\n"


def commands(main_help):
    """(name, summary) of every command that the main --help lists."""
    found, inside = [], False
    for line in main_help.split("\n"):
        if line.strip() == "Commands:":
            inside = True
            continue
        if inside:
            m = re.match(r"^  ([a-z][a-z-]*)\s+(.*)$", line)
            if not m:
                break
            found.append((m.group(1), m.group(2)))
    return found


def page(tool):
    version = subprocess.run([tool, "--version"], capture_output=True, text=True,
                             check=True).stdout.strip()
    main_help = help_text(tool)
    listed = commands(main_help)
    if not listed:
        raise SystemExit("make_manpage: no commands found in brivane --help")
    parts = [
        f'.TH BRIVANE 1 "" "brivane {version}" "User Commands"\n',
        ".SH NAME\nbrivane \\- command-line tool of the accounting automation server\n",
        ".SH SYNOPSIS\n.B brivane\n.I COMMAND\n[\\fIARGS\\fR]\n",
        ".SH DESCRIPTION\n" + roff(main_help),
        ".SH COMMANDS\n",
    ]
    for name, summary in listed:
        parts.append(f".SS {name}\n{roff(summary)}.PP\n{roff(help_text(tool, name))}")
    parts.append(".SH FILES\n.TP\n.I $XDG_CONFIG_HOME/VKD/settings.txt\n"
                 "the settings: program and data folders\n")
    return "".join(parts)


def main():
    tool, output = sys.argv[1], sys.argv[2]
    text = page(tool)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
