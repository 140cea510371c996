/*
 * Builds the bash completion script as one string from the command table. BashCompletionScript
 * writes the fixed head, one case arm per command through AppendCommandCase, and the fixed tail.
 * Each arm sets the shell variables options and operands, which the tail reads, and answers at
 * once when the word before the cursor is an option that wants a value. Names and choices land
 * inside single quotes in the script, so they must not contain one.
 */
#include "cli/BashCompletion.h"

namespace quenlix::cli {

namespace {

// The blank goes in only between words, so a list may start from an empty string, as it does for a
// command without options of its own.
void AppendWords(std::string& text, std::string_view word) {
    text += text.empty() ? "" : " ";
    text += word;
}

std::string OptionWords(std::span<const OptionSpec> options) {
    std::string words;
    for (const OptionSpec& option : options) {
        if (option.shortName != 0) {
            // The std::string is needed: a plain literal plus a char would move the pointer
            // instead of joining text.
            AppendWords(words, std::string("-") + option.shortName);
        }
        AppendWords(words, "--" + std::string(option.longName));
    }
    return words;
}

// The case pattern of an option as the word before the cursor: its long
// name, and its letter alone or at the end of a cluster ("-o", "-fo").
std::string PreviousWordPattern(const OptionSpec& option) {
    std::string pattern = "--" + std::string(option.longName);
    if (option.shortName != 0) {
        // For -o, --output this gives "--output | -!(-*)o". The part !(-*) matches text not
        // starting with a dash, so "-fo" fits but "--fo" does not. It is an extended glob, which
        // the shell must have switched on.
        pattern += " | -!(-*)" + std::string(1, option.shortName);
    }
    return pattern;
}

// What follows an option that takes a value: file names, its choices, or
// nothing the shell could guess.
void AppendValueCases(std::string& text, std::span<const OptionSpec> options) {
    for (const OptionSpec& option : options) {
        if (option.kind == ValueKind::kNone) {
            continue;
        }
        text += "            " + PreviousWordPattern(option) + ")\n";
        if (option.kind == ValueKind::kFile) {
            text += "                _filedir\n";
        } else if (!option.choices.empty()) {
            text += "                COMPREPLY=($(compgen -W '" + std::string(option.choices) + "' -- \"$cur\"))\n";
        }
        // The return stands for every option with a value, even when nothing was offered, so that
        // options or operands are not suggested where the value belongs.
        text += "                return\n"
                "                ;;\n";
    }
}

std::string OperandKind(const OperandRule& rule) {
    // kMany is -1, so a command without an operand limit gets past this test. The script compares
    // with "files" alone; "none" and "other" both offer nothing.
    if (rule.maximum == 0) {
        return "none";
    }
    return rule.kind == ValueKind::kFile ? "files" : "other";
}

void AppendCommandCase(std::string& text, const CommandSpec& command) {
    std::string options = OptionWords(command.options);
    AppendWords(options, OptionWords(CommonOptions()));
    text += "    " + std::string(command.name) + ")\n";
    text += "        options='" + options + "'\n";
    text += "        operands=" + OperandKind(command.operands) + "\n";
    text += "        case $prev in\n";
    // The common options are left out here because both are flags and would add no arm.
    AppendValueCases(text, command.options);
    text += "        esac\n"
            "        ;;\n";
}

}  // namespace

std::string BashCompletionScript(std::span<const CommandSpec> commands) {
    std::string names;
    for (const CommandSpec& command : commands) {
        AppendWords(names, command.name);
    }
    // With -s, _init_completion cuts "--name=value" at the equals sign, puts the name in prev and
    // sets split, so the value arms serve both spellings. The first word is finished before
    // words[1] is read as a command.
    std::string text =
        "# bash completion for quenlix-cli                          -*- shell-script -*-\n"
        "# Made from the program's command table when it is built.\n"
        "\n"
        "_quenlix_cli()\n"
        "{\n"
        "    local cur prev words cword split\n"
        "    _init_completion -s || return\n"
        "\n"
        "    local commands='" + names + "'\n"
        "    if ((cword == 1)); then\n"
        "        if [[ $cur == -* ]]; then\n"
        "            COMPREPLY=($(compgen -W '" + OptionWords(CommonOptions()) + "' -- \"$cur\"))\n"
        "        else\n"
        "            COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
        "        fi\n"
        "        return\n"
        "    fi\n"
        "\n"
        "    local options operands\n"
        "    case ${words[1]} in\n";
    for (const CommandSpec& command : commands) {
        AppendCommandCase(text, command);
    }
    // A split word that no value arm took ends at "$split && return". The loop starts at 2, past
    // the program and the command; a "--" before the cursor empties options, so even a word with a
    // dash is then completed as an operand.
    text +=
        "    -h | --help)\n"
        "        ((cword == 2)) && COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
        "        return\n"
        "        ;;\n"
        "    *)\n"
        "        return\n"
        "        ;;\n"
        "    esac\n"
        "\n"
        "    $split && return\n"
        "\n"
        "    # After \"--\" every word is an operand.\n"
        "    local i\n"
        "    for ((i = 2; i < cword; i++)); do\n"
        "        [[ ${words[i]} == -- ]] && options=''\n"
        "    done\n"
        "\n"
        "    if [[ $cur == -* && -n $options ]]; then\n"
        "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
        "        return\n"
        "    fi\n"
        "    [[ $operands == files ]] && _filedir\n"
        "} &&\n"
        "    complete -F _quenlix_cli quenlix-cli\n";
    return text;
}

}  // namespace quenlix::cli
