/*
 * Turns raw messages into displayable MailContent and builds outgoing messages, all through GMime.
 * parseMail feeds the bytes through a memory stream and parser, takes the decoded headers, then
 * walks the MIME parts, keeping the first plain-text part, the first HTML part and the attachment
 * names. When no plain text exists, it falls back to the HTML reduced to text with regular
 * expressions. parseAddressList and buildMail use GMime's address parser, and buildMail serializes
 * one UTF-8 text part with CR LF line ends. Every public function first calls initGMime, and Ref
 * releases GObject references when a scope ends.
 */
#include "mail/MailMessage.h"

#include <QRegularExpression>
#include <QTimeZone>
// GLib names a structure member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <mutex>

namespace korvex::mail {

namespace {

void initGMime() {
    // call_once runs g_mime_init exactly once per process, even when the first calls come from
    // several threads at the same time.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference.
template <typename T>
struct Ref {
    T* p = nullptr;
    explicit Ref(T* object) : p(object) {}
    ~Ref() {
        if (p) g_object_unref(p);
    }
    // Copying is forbidden so a reference can never be released twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
};

// Takes ownership of a string allocated by GLib and frees it; a null pointer gives an empty
// string.
QString fromUtf8Owned(char* text) {
    const QString s = QString::fromUtf8(text ? text : "");
    g_free(text);
    return s;
}

QString addresses(GMimeMessage* message, GMimeAddressType type) {
    InternetAddressList* list = g_mime_message_get_addresses(message, type);
    if (!list) return {};
    return fromUtf8Owned(internet_address_list_to_string(list, nullptr, FALSE)).trimmed();
}

QString firstMailbox(InternetAddressList* list) {
    if (!list) return {};
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            return QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))).trimmed();
        if (INTERNET_ADDRESS_IS_GROUP(a)) {
            const QString inGroup = firstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
            if (!inGroup.isEmpty()) return inGroup;
        }
    }
    return {};
}

QString partText(GMimeObject* part) {
    if (!GMIME_IS_TEXT_PART(part)) return {};
    // Converted from the part's charset to UTF-8 (undeclared or unknown charsets are tried as the locale's and
    // Latin-1 by GMime).
    return fromUtf8Owned(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
}

// The accumulator handed to collect through the foreach callback's untyped data pointer.
struct Walk {
    QString plain, html;
    QStringList attachments;
};

// The tests run in order: attached messages, then non-leaf parts (the foreach reaches their
// children itself), then attachments, then text. Only the first plain and the first HTML text are
// kept, so later alternatives are ignored, though an empty first one lets a later one fill in.
void collect(GMimeObject* parent, GMimeObject* part, gpointer data) {
    (void)parent;
    auto* w = static_cast<Walk*>(data);
    if (GMIME_IS_MESSAGE_PART(part)) {
        // An attached message is listed by name, not opened.
        const char* name = g_mime_object_get_content_disposition_parameter(part, "filename");
        w->attachments.append(name ? QString::fromUtf8(name) : QStringLiteral("message.eml"));
        return;
    }
    if (!GMIME_IS_PART(part)) return;
    GMimePart* p = GMIME_PART(part);
    const char* filename = g_mime_part_get_filename(p);
    // A text/plain part with a filename counts as an attachment and never becomes the body.
    if (g_mime_part_is_attachment(p) || filename) {
        QString name = QString::fromUtf8(filename ? filename : "").trimmed();
        if (name.isEmpty()) {
            GMimeContentType* type = g_mime_object_get_content_type(part);
            // An unnamed attachment is listed by its type, e.g. "application/pdf"; the type string
            // is allocated and freed by fromUtf8Owned.
            name = fromUtf8Owned(type ? g_mime_content_type_get_mime_type(type) : nullptr);
        }
        w->attachments.append(name);
        return;
    }
    GMimeContentType* type = g_mime_object_get_content_type(part);
    // Non-text leaf parts that are not attachments, such as an inline image without a filename,
    // are dropped silently.
    if (!type || !g_mime_content_type_is_type(type, "text", "*")) return;
    if (g_mime_content_type_is_type(type, "text", "html")) {
        if (w->html.isEmpty()) w->html = partText(part);
    } else if (w->plain.isEmpty()) {
        w->plain = partText(part);
    }
}

// An HTML-only message as text: scripts and styles dropped, block ends as line breaks, tags removed,
// entities decoded. Done here rather than with a text document, which wants a GUI application and the GUI
// thread, while messages are read on the mail worker.
QString htmlToText(QString html) {
    // The backreference ties the closing tag to the opening one, and the lazy match ends each
    // block at its own closing tag.
    static const QRegularExpression hidden(QStringLiteral("<(script|style|head)\\b.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/tr|/h[1-6]|li)\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\r\\n]+"));
    // Only six named entities are known; any other name, such as &eacute;, stays as written.
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-zA-Z]{2,6});"));
    // Order matters: hidden blocks go first so their contents do not survive tag stripping.
    // Whitespace is collapsed before breaks are added, so source newlines vanish while inserted
    // ones survive. Entities are decoded last so "&lt;b&gt;" becomes literal "<b>" instead of
    // being stripped. Trace: "<p>A&amp;B</p>\n<p>C</p>" becomes "A&B\nC".
    html.remove(hidden);
    html.replace(spaces, QStringLiteral(" "));
    html.replace(breaks, QStringLiteral("\n"));
    html.remove(tags);
    QString out;
    qsizetype at = 0;
    for (auto it = entity.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out += html.mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const QString name = m.captured(1);
        char32_t code = 0;
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
            code = name.mid(2).toUInt(nullptr, 16);
        else if (name.startsWith('#'))
            code = name.mid(1).toUInt();
        else if (name == QLatin1String("amp")) code = '&';
        else if (name == QLatin1String("lt")) code = '<';
        else if (name == QLatin1String("gt")) code = '>';
        else if (name == QLatin1String("quot")) code = '"';
        else if (name == QLatin1String("apos")) code = '\'';
        else if (name == QLatin1String("nbsp")) code = ' ';
        // Only valid Unicode scalar values are decoded; &#0;, surrogates, numbers above 0x10FFFF
        // and overflowing numbers (which toUInt turns into 0) are kept literally.
        if (code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF))
            out += QString::fromUcs4(&code, 1);
        else
            out += m.captured(0);
    }
    // Appends the text after the last entity, or the whole text if there were none.
    out += html.mid(at);
    QStringList lines = out.split('\n');
    // Each line is trimmed, but empty lines remain, so paragraph gaps survive as blank lines.
    for (QString& l : lines) l = l.trimmed();
    return lines.join('\n').trimmed();
}

// The moment is kept exactly, and the message's own UTC offset becomes a fixed-offset zone; GLib
// gives the offset in microseconds, so "+0200" becomes 7200 seconds. A null date gives an invalid
// QDateTime, which listDate shows as empty.
QDateTime toQDateTime(GDateTime* d) {
    if (!d) return {};
    const qint64 seconds = g_date_time_to_unix(d);
    const int offset = static_cast<int>(g_date_time_get_utc_offset(d) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone(offset));
}

} // namespace

MailContent parseMail(const QByteArray& raw) {
    initGMime();
    MailContent out;
    Ref<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), static_cast<size_t>(raw.size())));
    Ref<GMimeParser> parser(g_mime_parser_new_with_stream(stream.p));
    // Returns null when the bytes cannot be read as a message at all.
    Ref<GMimeMessage> message(g_mime_parser_construct_message(parser.p, nullptr));
    if (!message.p) {
        // Not even a header: the bytes are shown as they are.
        out.body = QString::fromUtf8(raw);
        return out;
    }
    InternetAddressList* from = g_mime_message_get_from(message.p);
    out.from = addresses(message.p, GMIME_ADDRESS_TYPE_FROM);
    // The address falls back to the Sender header when From has no mailbox (missing, or only empty
    // groups). The Sender display text is used only when From was empty too.
    out.fromAddress = firstMailbox(from);
    if (out.fromAddress.isEmpty()) {
        InternetAddressList* sender = g_mime_message_get_sender(message.p);
        out.fromAddress = firstMailbox(sender);
        if (out.from.isEmpty()) out.from = addresses(message.p, GMIME_ADDRESS_TYPE_SENDER);
    }
    out.to = addresses(message.p, GMIME_ADDRESS_TYPE_TO);
    out.cc = addresses(message.p, GMIME_ADDRESS_TYPE_CC);
    const char* subject = g_mime_message_get_subject(message.p); // decoded, UTF-8
    out.subject = QString::fromUtf8(subject ? subject : "").trimmed();
    out.date = toQDateTime(g_mime_message_get_date(message.p));

    Walk walk;
    GMimeObject* top = g_mime_message_get_mime_part(message.p);
    // A multipart's parts are visited by the foreach; a single-part message goes straight to
    // collect with a null parent, which collect ignores.
    if (top) {
        if (GMIME_IS_MULTIPART(top))
            g_mime_multipart_foreach(GMIME_MULTIPART(top), collect, &walk);
        else
            collect(nullptr, top, &walk);
    }
    // Plain text wins whenever present. The HTML is converted only when there is no plain part and
    // the HTML is not empty, and with neither the body stays empty.
    if (!walk.plain.isEmpty() || walk.html.isEmpty())
        out.body = walk.plain;
    else
        out.body = htmlToText(walk.html);
    // Only CR LF pairs become LF; lone CRs are kept.
    out.body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.attachments = walk.attachments;
    return out;
}

QString listDate(const QDateTime& date) {
    // Converted to this machine's local time, so a message stamped 10:00 +0200 shows 09:00:00 on a
    // machine at UTC+1.
    return date.isValid() ? date.toLocalTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")) : QString();
}

QList<QByteArray> parseAddressList(const QString& text) {
    initGMime();
    QList<QByteArray> out;
    const QByteArray utf8 = text.toUtf8();
    InternetAddressList* list = internet_address_list_parse(nullptr, utf8.constData());
    if (!list) return out;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress* a = internet_address_list_get_address(list, i);
        if (!INTERNET_ADDRESS_IS_MAILBOX(a)) continue;
        const QByteArray addr = QByteArray(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))).trimmed();
        if (addr.contains('@')) out.append(addr);
    }
    // The parsed list is owned here and released once its addresses are copied out.
    g_object_unref(list);
    return out;
}

// Always a single text/plain part: the result never has attachments.
QByteArray buildMail(const OutgoingMail& mail, const QDateTime& now) {
    initGMime();
    Ref<GMimeMessage> message(g_mime_message_new(TRUE));
    // From holds the bare address with no display name.
    g_mime_message_add_mailbox(message.p, GMIME_ADDRESS_TYPE_FROM, nullptr, mail.from.constData());
    const auto addList = [&](GMimeAddressType type, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        InternetAddressList* parsed = internet_address_list_parse(nullptr, utf8.constData());
        if (!parsed) return;
        // Typed To and Cc lists are appended to the message's own lists; text that cannot be
        // parsed leaves that header empty.
        internet_address_list_append(g_mime_message_get_addresses(message.p, type), parsed);
        g_object_unref(parsed);
    };
    addList(GMIME_ADDRESS_TYPE_TO, mail.to);
    addList(GMIME_ADDRESS_TYPE_CC, mail.cc);
    g_mime_message_set_subject(message.p, mail.subject.toUtf8().constData(), "utf-8");
    // Only whole seconds of now are kept, expressed in this machine's local zone.
    GDateTime* date = g_date_time_new_from_unix_local(now.toSecsSinceEpoch());
    g_mime_message_set_date(message.p, date);
    g_date_time_unref(date);
    const QByteArray domain = mail.from.contains('@') ? mail.from.mid(mail.from.lastIndexOf('@') + 1) : "localhost";
    char* id = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(message.p, id);
    g_free(id);

    GMimeTextPart* body = g_mime_text_part_new_with_subtype("plain");
    QString text = mail.body;
    // Line ends are unified to LF here; the DOS newline format at serialization turns them into CR
    // LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Always UTF-8 (GMime would pick the smallest charset that fits, Latin-1 for most European text).
    const QByteArray utf8 = text.toUtf8();
    GMimeStream* content = g_mime_stream_mem_new_with_buffer(utf8.constData(), static_cast<size_t>(utf8.size()));
    GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(content, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(GMIME_PART(body), wrapper);
    g_object_unref(wrapper);
    g_object_unref(content);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(body), "charset", "utf-8");
    // The transfer encoding is picked from the actual bytes under a 7-bit constraint, so non-ASCII
    // or long-lined text is encoded to pass 7-bit transports.
    g_mime_part_set_content_encoding(
        GMIME_PART(body), g_mime_part_get_best_content_encoding(GMIME_PART(body), GMIME_ENCODING_CONSTRAINT_7BIT));
    g_mime_message_set_mime_part(message.p, GMIME_OBJECT(body));
    g_object_unref(body);

    GMimeFormatOptions* options = g_mime_format_options_clone(nullptr);
    // CR LF line ends, as SMTP requires; the cloned options are freed right after use.
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    char* text8 = g_mime_object_to_string(GMIME_OBJECT(message.p), options);
    g_mime_format_options_free(options);
    // A failed serialization yields an empty array.
    QByteArray out(text8 ? text8 : "");
    g_free(text8);
    return out;
}

} // namespace korvex::mail
