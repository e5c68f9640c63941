#pragma once

#include <QByteArray>

#include <array>
#include <initializer_list>

namespace korvex::net {

inline constexpr char kCmdStart = char(0x9A);
inline constexpr char kFieldSep = char(0x9C);
inline constexpr int kCommandFieldCount = 51;

// A field of one command, by its protocol number (from 1), with the value a sender puts there. The Command
// type (one per command of the protocol list in Protocol.h) keeps fields of different commands apart.
template <class Command>
struct FieldValue {
    int number;
    QByteArray value;
};

// A field of one command: cmd[Login::Nick] reads it; Login::Nick(value) fills it for buildCommand.
template <class Command>
struct FieldNumber {
    int number;
    FieldValue<Command> operator()(QByteArray value) const { return {number, std::move(value)}; }
};

// A command taken out of a text: its name and 51 fields, index 0 being field 1. Fields past the 51st are
// dropped; no command of the protocol has that many.
struct ParsedCommand {
    QByteArray name;
    std::array<QByteArray, kCommandFieldCount> fields;

    // Field by its protocol number, counted from 1; empty when out of range.
    const QByteArray& field(int number) const;
    template <class Command>
    const QByteArray& operator[](FieldNumber<Command> f) const {
        return field(f.number);
    }
};

// A received command seen as one particular command of the protocol list: its [] takes only that command's
// fields, so a handler of "ChatMsg" that reads a field of "RLogin" does not compile. Handlers receive one
// from the dispatcher (Protocol.h declares ChatMsg::View for each command).
template <class CommandType>
class CommandView {
public:
    using Command = CommandType;
    explicit CommandView(const ParsedCommand& cmd) : m_cmd(&cmd) {}
    const QByteArray& operator[](FieldNumber<Command> f) const { return m_cmd->field(f.number); }
    // For code that still takes the untyped command (a window's reply parser), while it moves over.
    const ParsedCommand& parsed() const { return *m_cmd; }

private:
    const ParsedCommand* m_cmd;
};

// Builds kCmdStart, name, kFieldSep, then every field followed by kFieldSep. The caller keeps the reserved
// bytes out of the name and the fields (escapeField, escapeChunk or stripMarks, as the field requires).
QByteArray makeCommand(const QByteArray& name, std::initializer_list<QByteArray> fields = {});
QByteArray makeCommand(const QByteArray& name, const QByteArray* fields, qsizetype count);

// Takes the next command out of text: fills cmd, removes the command (and anything before it) from the text,
// and returns whether one was found. Bytes before the first kCmdStart are ignored.
bool nextCommand(QByteArray& text, ParsedCommand& cmd);

// Walks the commands of a text without copying the remaining text for each command; the dispatcher's form of
// nextCommand for frames that batch thousands of commands.
class CommandReader {
public:
    explicit CommandReader(const QByteArray& text) : m_text(text) {}
    bool next(ParsedCommand& cmd);
    qsizetype position() const { return m_pos; }

private:
    const QByteArray& m_text;
    qsizetype m_pos = 0;
};

// Replaces each occurrence of pattern, scanning from the start and continuing after the inserted replacement,
// so a replacement is never scanned again. pattern must not be empty.
QByteArray replaceAll(const QByteArray& pattern, const QByteArray& replacement, const QByteArray& text);

// Free text inside a field: 0x9A <-> "©®±µ", 0x9C <-> "§¤°¬".
QByteArray escapeField(const QByteArray& text);
QByteArray unescapeField(const QByteArray& text);

// Removes up to 1000 "®" and then up to 1000 "©" so typed text cannot carry an escape sequence.
QByteArray stripMarks(const QByteArray& text);

// Binary data inside a field: 0xDA -> DA DA, 0x9A -> DA DB, 0x9C -> DA DC. An unknown pair decodes to "?".
QByteArray escapeChunk(const QByteArray& data);
QByteArray unescapeChunk(const QByteArray& data);

} // namespace korvex::net
