/*
 * Turns the argument list into a Command or an error text, and holds small text checks for paths
 * and the reader for a password on standard input. ParseCommandLine matches the first two words
 * against a table of commands, then ParseOptions checks each further argument against that
 * command's options and ApplyValue stores its value. Parsing stops at the first error. Option
 * names are compared in lower case, so the table must be written in lower case as well.
 */
#include "command_line.h"

#include <QRegularExpression>

#include <map>

#include <unistd.h>

#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace morvane::imager {

namespace {

// A Flag is refused when it has a value, even an empty one as in "-quiet:"; a Value is refused
// without one.
enum class OptionKind { Flag, Value };

struct VerbForm {
    Verb verb;
    QString words; // the two words that name the command, lower case
    std::map<QString, OptionKind> options;
    QStringList required;
};

// Options that are not listed for a command are rejected. A new option that takes a value needs an
// entry here and a branch in ApplyValue, or its value is accepted and dropped.
const std::vector<VerbForm>& VerbForms() {
    static const std::vector<VerbForm> forms = {
        {Verb::StartBackup,
         u"start backup"_s,
         {{u"backuptarget"_s, OptionKind::Value},
          {u"include"_s, OptionKind::Value},
          {u"allcritical"_s, OptionKind::Flag},
          {u"quiet"_s, OptionKind::Flag},
          {u"user"_s, OptionKind::Value},
          {u"password"_s, OptionKind::Value},
          {u"passwordstdin"_s, OptionKind::Flag}},
         {u"backuptarget"_s, u"include"_s}},
        {Verb::DeleteBackup,
         u"delete backup"_s,
         {{u"backuptarget"_s, OptionKind::Value},
          {u"keepversions"_s, OptionKind::Value},
          {u"quiet"_s, OptionKind::Flag},
          {u"user"_s, OptionKind::Value},
          {u"password"_s, OptionKind::Value},
          {u"passwordstdin"_s, OptionKind::Flag}},
         {u"backuptarget"_s, u"keepversions"_s}},
        {Verb::StopJob, u"stop job"_s, {{u"quiet"_s, OptionKind::Flag}}, {}},
    };
    return forms;
}

// Removes one pair of quotes at most. A single quote character on its own stays as it is, and a
// bare pair becomes empty text.
QString Unquoted(const QString& text) {
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

struct Option {
    QString name; // lower case, without the leading "-"
    std::optional<QString> value;
};

// Empty when the argument does not begin with "-" or is only "-". For "-include:/home" the colon
// is at 8, so the name is the 7 characters from 1, "include", and the value is "/home".
std::optional<Option> SplitOption(const QString& argument) {
    if (!argument.startsWith(u'-') || argument.size() < 2)
        return std::nullopt;
    // Only the first colon separates, so later colons stay part of the value.
    const qsizetype colon = argument.indexOf(u':');
    if (colon < 0)
        return Option{argument.mid(1).toLower(), std::nullopt};
    return Option{argument.mid(1, colon - 1).toLower(), Unquoted(argument.mid(colon + 1))};
}

ParsedCommandLine Failure(const QString& error) {
    return {std::nullopt, error};
}

// Returns an error text, or nothing when all is well. ParseOptions has already made sure that the
// name is known and the value is not empty.
std::optional<QString> ApplyValue(Command& command, const QString& name, const QString& value) {
    if (name == u"backuptarget") {
        command.target = value;
    } else if (name == u"include") {
        command.volumes = value.split(u',');
        for (QString& volume : command.volumes) {
            volume = Unquoted(volume);
            // A doubled or trailing comma ends here: "/home,,/srv" splits into three entries, the
            // middle one empty.
            if (volume.isEmpty())
                return u"The list of -include has an empty entry."_s;
        }
    } else if (name == u"keepversions") {
        bool ok = false;
        command.keepVersions = value.toInt(&ok);
        // toInt clears ok on overflow, as with 2147483648. The digit test also turns away "+3",
        // which toInt would take; front() needs the non-empty value that the caller guarantees.
        if (!ok || command.keepVersions < 0 || !value.front().isDigit())
            return u"The value of -keepversions must be a whole number of 0 or more."_s;
    } else if (name == u"user" || name == u"password") {
        // Only the fact that credentials came is recorded; the value itself goes no further.
        command.credentialsGiven = true;
    }
    return std::nullopt;
}

ParsedCommandLine ParseOptions(const VerbForm& form, const QStringList& arguments) {
    Command command;
    command.verb = form.verb;
    QStringList seen;
    // The first two arguments are the command words. The message counts from 1, so in "start
    // backup foo" the stray word at index 2 is reported as argument 3.
    for (qsizetype index = 2; index < arguments.size(); ++index) {
        // A stray argument is not echoed: it may be part of a password that held a space.
        const std::optional<Option> option = SplitOption(arguments[index]);
        if (!option)
            return Failure(u"Argument %1 is not an option; options begin with \"-\"."_s.arg(index + 1));
        const auto known = form.options.find(option->name);
        if (known == form.options.end())
            return Failure(u"The option -%1 is not known to \"%2\"."_s.arg(option->name, form.words));
        // Names are in lower case by now, so "-Include:/a -include:/b" counts as a repeat.
        if (seen.contains(option->name))
            return Failure(u"The option -%1 is given more than once."_s.arg(option->name));
        seen.append(option->name);
        if (known->second == OptionKind::Flag && option->value)
            return Failure(u"The option -%1 takes no value."_s.arg(option->name));
        // The value is already unquoted, so a pair of quotes with nothing between them is refused
        // as well.
        if (known->second == OptionKind::Value && (!option->value || option->value->isEmpty()))
            return Failure(u"The option -%1 needs a value, written -%1:value."_s.arg(option->name));
        if (option->value) {
            if (const std::optional<QString> error = ApplyValue(command, option->name, *option->value))
                return Failure(*error);
        }
    }
    // A flag carries no value and never reaches ApplyValue, so its effect is applied here.
    if (seen.contains(u"passwordstdin"_s)) {
        command.credentialsGiven = true;
        command.passwordOnInput = true;
    }
    // Checked last, so a mistake in a given option is reported ahead of a missing one.
    for (const QString& name : form.required) {
        if (!seen.contains(name))
            return Failure(u"The option -%1 is missing."_s.arg(name));
    }
    return {command, QString()};
}

} // namespace

// Expects the list without the program name. Case is ignored for the command words, while the
// error message repeats them as typed.
ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    if (arguments.size() < 2)
        return Failure(u"A command is missing."_s);
    const QString words = (arguments[0] + u' ' + arguments[1]).toLower();
    for (const VerbForm& form : VerbForms()) {
        if (form.words == words)
            return ParseOptions(form, arguments);
    }
    return Failure(u"The command \"%1\" is not known."_s.arg(arguments[0] + u' ' + arguments[1]));
}

QStringList UsageLines() {
    return {u"Usage:"_s,
            u"  morvane-imager start backup -backupTarget:<folder> -include:<volume>[,<volume>...] "
            u"[-allCritical] [-quiet]"_s,
            u"  morvane-imager delete backup -backupTarget:<folder> -keepVersions:<number> [-quiet]"_s,
            u"  morvane-imager stop job [-quiet]"_s};
}

// Judges the text alone and looks nothing up, so it also answers for places that do not exist.
bool IsNetworkLocation(const QString& path) {
    return path.startsWith(u"\\\\"_s) || path.startsWith(u"//"_s) ||
           path.startsWith(u"smb://"_s, Qt::CaseInsensitive);
}

bool IsDriveLetterForm(const QString& path) {
    // The drive must be followed by nothing or by a backslash: "C:" and "C:\data" match, while
    // "C:data" and "C:/data" do not and count as relative paths in ResolveVolume.
    static const QRegularExpression drive(u"^[A-Za-z]:(\\\\.*)?$"_s);
    return drive.match(path).hasMatch();
}

bool ReadPasswordFromInput() {
    constexpr qsizetype Limit = 64 * 1024;
    QByteArray password;
    char buffer[4096];
    // Stops once the limit is passed, so an endless input cannot fill memory: at most 65536 + 4096
    // bytes are held. A read interrupted by a signal is repeated; any other error ends the input
    // like its normal end.
    while (password.size() <= Limit) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        password.append(buffer, got);
    }
    // Removes a single line end, so an input of just "\n" counts as no password.
    if (password.endsWith('\n'))
        password.chop(1);
    const bool given = !password.isEmpty() && password.size() <= Limit;
    // The tool has no use for the password yet: it is taken off the input and forgotten.
    password.fill('\0');
    return given;
}

} // namespace morvane::imager
