#include "platform/x11/X11SelectionReader.h"

#include "platform/x11/X11Log.h"
#include "platform/x11/X11Properties.h"

#include <QCoreApplication>
#include <QString>

#include <cstdlib>
#include <memory>
#include <utility>

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

Reply<xcb_get_property_reply_t> getProperty(xcb_connection_t* c, bool remove, xcb_window_t window,
                                            xcb_atom_t property, quint32 longLength)
{
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c,
                               xcb_get_property(c, remove ? 1 : 0, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, longLength),
                               nullptr));
}

QByteArray valueOf(const xcb_get_property_reply_t* reply)
{
    const int length = xcb_get_property_value_length(reply);
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
}

} // namespace

X11SelectionReader::X11SelectionReader(xcb_connection_t* connection, xcb_window_t root,
                                       xcb_atom_t selection, Chooser choose, qsizetype byteBudget,
                                       int timeoutMs, QObject* parent)
    : QObject(parent), connection_(connection), root_(root), selection_(selection),
      property_(X11Properties::atom(connection, "_QUILLFEN_SELECTION")),
      incrAtom_(X11Properties::atom(connection, "INCR")), choose_(std::move(choose)),
      budget_(byteBudget)
{
    deadline_.setSingleShot(true);
    deadline_.setInterval(timeoutMs);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        const QString what = stage_ == Stage::targets ? QStringLiteral("its list of formats")
                             : formatIndex_ >= 0 && formatIndex_ < formats_.size()
                                 ? formats_.at(formatIndex_).name
                                 : QStringLiteral("a format");
        qCWarning(lcX11).noquote() << "⚠️ The clipboard's owner did not hand over" << what
                                   << "within" << deadline_.interval() << "ms";
        finish(false);
    });
}

X11SelectionReader::~X11SelectionReader()
{
    if (stage_ != Stage::idle && stage_ != Stage::finished && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    destroyWindow();
}

void X11SelectionReader::start(Done done)
{
    done_ = std::move(done);
    Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, selection_), nullptr));
    if (!owner) {
        finish(false);
        return;
    }
    if (owner->owner == XCB_NONE) {
        finish(true); // nobody owns the clipboard: it is empty
        return;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    createWindow();
    deadline_.start();
    stage_ = Stage::targets;
    request(X11Properties::atom(connection_, "TARGETS"));
}

void X11SelectionReader::abort()
{
    if (stage_ != Stage::finished)
        finish(false);
}

void X11SelectionReader::createWindow()
{
    window_ = xcb_generate_id(connection_);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection_, 0, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
}

void X11SelectionReader::destroyWindow()
{
    if (window_ == XCB_NONE)
        return;
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    window_ = XCB_NONE;
}

void X11SelectionReader::request(xcb_atom_t target)
{
    xcb_delete_property(connection_, window_, property_);
    xcb_convert_selection(connection_, window_, selection_, target, property_, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

bool X11SelectionReader::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || window_ == XCB_NONE)
        return false;
    const auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
    case XCB_SELECTION_NOTIFY: {
        const auto* notify = static_cast<xcb_selection_notify_event_t*>(message);
        if (notify->requestor != window_)
            return false;
        if (notify->selection == selection_ &&
            (stage_ == Stage::targets || stage_ == Stage::format))
            selectionNotified(notify->property);
        return true;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = static_cast<xcb_property_notify_event_t*>(message);
        if (notify->window != window_)
            return false;
        if (stage_ == Stage::incr && notify->atom == property_ &&
            notify->state == XCB_PROPERTY_NEW_VALUE)
            readIncrChunk();
        return true;
    }
    default:
        return false;
    }
}

void X11SelectionReader::selectionNotified(xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE) {
        if (stage_ == Stage::targets) {
            qCWarning(lcX11).noquote()
                << "⚠️ The clipboard's owner refused its list of formats";
            finish(false);
            return;
        }
        // The owner cannot give this target: the next one for the same format, if any.
        const Format& format = formats_.at(formatIndex_);
        if (++targetIndex_ < format.targets.size()) {
            request(X11Properties::atom(connection_,
                                        format.targets.at(targetIndex_).toLatin1().constData()));
            return;
        }
        qCInfo(lcX11).noquote() << "ℹ️ The clipboard's owner refused" << format.name;
        nextFormat();
        return;
    }
    readProperty();
}

void X11SelectionReader::readProperty()
{
    // The size first, so that nothing over the budget is read.
    const auto probe = getProperty(connection_, false, window_, property_, 0);
    if (!probe) {
        finish(false);
        return;
    }
    const qsizetype size = probe->bytes_after;
    if (probe->type == incrAtom_) {
        if (stage_ == Stage::targets) {
            finish(false); // a list of formats too long for one property: not a sane owner
            return;
        }
        // The owner announces (at least) the size and waits for the property to be deleted
        // before it sends the first piece: over the budget, the transfer is never started.
        const auto announced = getProperty(connection_, false, window_, property_, 1);
        if (!announced || xcb_get_property_value_length(announced.get()) < 4) {
            finish(false);
            return;
        }
        const quint32 bytes = *static_cast<const quint32*>(xcb_get_property_value(announced.get()));
        if (kept_ + qsizetype(bytes) > budget_) {
            skip("announced", bytes);
            return;
        }
        stage_ = Stage::incr;
        incrData_.clear();
        xcb_delete_property(connection_, window_, property_);
        xcb_flush(connection_);
        return;
    }
    if (stage_ == Stage::format && kept_ + size > budget_) {
        xcb_delete_property(connection_, window_, property_);
        skip("of", size);
        return;
    }
    const auto reply = getProperty(connection_, true, window_, property_, quint32((size + 3) / 4));
    if (!reply) {
        finish(false);
        return;
    }
    keep(valueOf(reply.get()), reply->type);
}

void X11SelectionReader::readIncrChunk()
{
    const auto probe = getProperty(connection_, false, window_, property_, 0);
    if (!probe) {
        finish(false);
        return;
    }
    const auto chunk =
        getProperty(connection_, true, window_, property_, quint32((probe->bytes_after + 3) / 4));
    if (!chunk) {
        finish(false);
        return;
    }
    const int length = xcb_get_property_value_length(chunk.get());
    if (length == 0) { // the last piece
        stage_ = Stage::format;
        keep(std::exchange(incrData_, {}), chunk->type);
        return;
    }
    incrData_.append(static_cast<const char*>(xcb_get_property_value(chunk.get())), length);
    if (kept_ + incrData_.size() > budget_) {
        // More than announced: the rest is not read; the owner's transfer ends with the window.
        const qsizetype read = incrData_.size();
        incrData_.clear();
        skip("at least", read);
    }
}

void X11SelectionReader::keep(QByteArray bytes, xcb_atom_t type)
{
    if (stage_ == Stage::targets) {
        const QStringList offered = targetNames(bytes);
        formats_ = choose_(offered);
        stage_ = Stage::format;
        nextFormat();
        return;
    }
    const QString& name = formats_.at(formatIndex_).name;
    if (type == XCB_ATOM_STRING && name.startsWith(QLatin1String("text/plain")))
        bytes = QString::fromLatin1(bytes).toUtf8(); // STRING is Latin-1
    if (!bytes.isEmpty()) {
        kept_ += bytes.size();
        snapshot_.formats.append({name, std::move(bytes)});
    }
    nextFormat();
}

void X11SelectionReader::skip(const char* why, qsizetype bytes)
{
    qCWarning(lcX11).noquote() << "⚠️ Clipboard format" << formats_.at(formatIndex_).name
                               << "left out of the snapshot (" << why << bytes
                               << "bytes, over the limit)";
    // The owner may still be waiting to send the rest into the property of this window: the
    // next format is read on a new window, and this one goes away with its transfer.
    destroyWindow();
    createWindow();
    stage_ = Stage::format;
    nextFormat();
}

void X11SelectionReader::nextFormat()
{
    ++formatIndex_;
    targetIndex_ = 0;
    while (formatIndex_ < formats_.size() && formats_.at(formatIndex_).targets.isEmpty())
        ++formatIndex_;
    if (formatIndex_ >= formats_.size()) {
        // An owner that offers formats of which none could be read is not an empty clipboard.
        const bool complete = formats_.isEmpty() || !snapshot_.isEmpty();
        if (!complete)
            qCWarning(lcX11).noquote() << "⚠️ None of the clipboard's formats could be read";
        finish(complete);
        return;
    }
    request(X11Properties::atom(connection_,
                                formats_.at(formatIndex_).targets.first().toLatin1().constData()));
}

QStringList X11SelectionReader::targetNames(const QByteArray& atoms)
{
    QStringList names;
    const auto* list = reinterpret_cast<const xcb_atom_t*>(atoms.constData());
    const qsizetype count = atoms.size() / qsizetype(sizeof(xcb_atom_t));
    // Every name in one go: the requests first, then the replies.
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (qsizetype i = 0; i < count; ++i)
        cookies.append(xcb_get_atom_name(connection_, list[i]));
    for (const xcb_get_atom_name_cookie_t& cookie : cookies) {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(connection_, cookie, nullptr));
        if (reply)
            names.append(QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                             xcb_get_atom_name_name_length(reply.get())));
    }
    return names;
}

void X11SelectionReader::finish(bool complete)
{
    if (stage_ == Stage::finished)
        return;
    if (stage_ != Stage::idle && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    stage_ = Stage::finished;
    deadline_.stop();
    destroyWindow();
    Done done = std::move(done_);
    if (done)
        done(complete ? std::optional<PasteboardSnapshot>(std::move(snapshot_)) : std::nullopt);
}
