// The data-control clipboard against a real headless KWin, with wl-copy / wl-paste as the other
// clients.
#include "platform/wayland/WaylandPasteboard.h"
#include "platform/wayland/ClipboardFormats.h"
#include "platform/wayland/WaylandConnection.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"
#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

using EventLoopWait::eventually;
using EventLoopWait::spin;

// No X display and no compositor of the machine: this process talks only to its own KWin.
const TestEnvironment::Registration offscreen([] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("WAYLAND_DISPLAY");
});

const QString socketName = QStringLiteral("quillfen-clipboard-test");

// A headless KWin with a session bus of its own, in a temporary runtime folder. The copy of the
// binary runs where the installed one (with file capabilities) is refused.
class HeadlessKwin {
public:
    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        const QString kwin = m_dir.filePath(QStringLiteral("kwin_wayland"));
        if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin))
            return fail(QStringLiteral("cannot copy /usr/bin/kwin_wayland"));

        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"),
                     QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted() || !eventually([this] { return m_bus.canReadLine(); }, 5000))
            return fail(QStringLiteral("dbus-daemon did not start"));
        const QString bus = QString::fromUtf8(m_bus.readLine()).trimmed();

        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.remove(QStringLiteral("DISPLAY"));
        m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
        QProcessEnvironment kwinEnvironment = m_environment;
        kwinEnvironment.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q"));
        m_kwin.setProcessEnvironment(kwinEnvironment);
        m_kwin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_kwin.setStandardOutputFile(QProcess::nullDevice());
        m_kwin.start(kwin,
                     {QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"),
                      QStringLiteral("--socket"), socketName, QStringLiteral("--width"),
                      QStringLiteral("640"), QStringLiteral("--height"), QStringLiteral("480")});
        if (!m_kwin.waitForStarted())
            return fail(QStringLiteral("kwin_wayland did not start"));
        const QString socket = runtime + QLatin1Char('/') + socketName;
        if (!eventually([&] { return QFile::exists(socket); }, 15000))
            return fail(QStringLiteral("kwin_wayland did not open its socket"));
        m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socketName);
        // This process connects to it too (by name, in its runtime folder).
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        return true;
    }

    void stop()
    {
        for (QProcess* process : {&m_kwin, &m_bus}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }

    QProcessEnvironment environment() const { return m_environment; }
    QString error() const { return m_error; }

private:
    bool fail(const QString& why)
    {
        m_error = why;
        stop();
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_kwin;
    QProcessEnvironment m_environment;
    QString m_error;
};

// A client that puts text on the clipboard and never hands it over: every pipe it is given stays
// open and empty until it goes.
class SilentOwner {
public:
    SilentOwner() : m_connection(socketName)
    {
        static const wl_registry_listener registryListener = {
            [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
                auto* self = static_cast<SilentOwner*>(data);
                if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->m_seat)
                    self->m_seat = static_cast<wl_seat*>(
                        wl_registry_bind(registry, name, &wl_seat_interface, 1));
                else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
                    self->m_manager = static_cast<zwlr_data_control_manager_v1*>(wl_registry_bind(
                        registry, name, &zwlr_data_control_manager_v1_interface, 1));
            },
            [](void*, wl_registry*, uint32_t) {},
        };
        static const zwlr_data_control_source_v1_listener sourceListener = {
            [](void* data, zwlr_data_control_source_v1*, const char*, int32_t fd) {
                static_cast<SilentOwner*>(data)->m_fds.append(fd);
            },
            [](void*, zwlr_data_control_source_v1*) {},
        };
        m_registry = wl_display_get_registry(m_connection.display());
        wl_registry_add_listener(m_registry, &registryListener, this);
        if (!m_connection.roundtrip(2000) || !m_seat || !m_manager)
            return;
        m_source = zwlr_data_control_manager_v1_create_data_source(m_manager);
        zwlr_data_control_source_v1_add_listener(m_source, &sourceListener, this);
        zwlr_data_control_source_v1_offer(m_source, "text/plain;charset=utf-8");
        // The offers the compositor announces to this client are never read, only kept.
        static const zwlr_data_control_device_v1_listener deviceListener = {
            [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
                static_cast<SilentOwner*>(data)->m_offers.append(offer);
            },
            [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
            [](void*, zwlr_data_control_device_v1*) {},
            [](void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {},
        };
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        zwlr_data_control_device_v1_add_listener(m_device, &deviceListener, this);
        zwlr_data_control_device_v1_set_selection(m_device, m_source);
        m_connection.flush();
    }
    ~SilentOwner()
    {
        for (int fd : std::as_const(m_fds))
            ::close(fd);
        for (zwlr_data_control_offer_v1* offer : std::as_const(m_offers))
            zwlr_data_control_offer_v1_destroy(offer);
        if (m_device)
            zwlr_data_control_device_v1_destroy(m_device);
        if (m_source)
            zwlr_data_control_source_v1_destroy(m_source);
        if (m_manager)
            zwlr_data_control_manager_v1_destroy(m_manager);
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_registry)
            wl_registry_destroy(m_registry);
        m_connection.flush();
    }
    bool isOwner() const { return m_source != nullptr; }
    qsizetype requests() const { return m_fds.size(); }

private:
    WaylandConnection m_connection;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_source_v1* m_source = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    QList<int> m_fds;
    QList<zwlr_data_control_offer_v1*> m_offers;
};

QByteArray redPng()
{
    QImage image(8, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

std::optional<PasteboardSnapshot> snapshotOf(WaylandPasteboard& pasteboard)
{
    bool done = false;
    std::optional<PasteboardSnapshot> result;
    pasteboard.takeSnapshot([&](std::optional<PasteboardSnapshot> snapshot) {
        done = true;
        result = std::move(snapshot);
    });
    EXPECT_TRUE(eventually([&] { return done; }, 5000)) << "the snapshot never completed";
    return result;
}

class WaylandPasteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kwin = std::make_unique<HeadlessKwin>();
        started = kwin->start();
    }
    static void TearDownTestSuite()
    {
        kwin->stop();
        kwin.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(started) << kwin->error().toStdString();
        pasteboard = std::make_unique<WaylandPasteboard>(socketName);
        ASSERT_TRUE(pasteboard->isAvailable());
    }
    void TearDown() override
    {
        for (const auto& copier : copiers) {
            if (copier->state() != QProcess::NotRunning) {
                copier->kill();
                copier->waitForFinished(2000);
            }
        }
        pasteboard.reset();
    }

    struct Run {
        bool finished = false;
        QByteArray out;
    };

    // Runs a wl-clipboard tool with the event loop running (this process may be the owner it
    // reads from), killed after timeoutMs: on KWin wl-paste waits for ever on an empty clipboard.
    Run run(const QString& program, const QStringList& arguments, int timeoutMs = 5000)
    {
        QProcess process;
        process.setProcessEnvironment(kwin->environment());
        process.start(program, arguments);
        Run result;
        result.finished =
            process.waitForStarted() &&
            eventually([&] { return process.state() == QProcess::NotRunning; }, timeoutMs, 5) &&
            process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
        result.out = process.readAllStandardOutput();
        return result;
    }

    QByteArray paste(const QString& type)
    {
        const Run result = run(QStringLiteral("wl-paste"),
                               {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
        EXPECT_TRUE(result.finished) << "wl-paste --type " << type.toStdString();
        return result.out;
    }

    QStringList listTypes()
    {
        const Run result = run(QStringLiteral("wl-paste"), {QStringLiteral("--list-types")});
        EXPECT_TRUE(result.finished);
        return QString::fromUtf8(result.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // wl-copy in the foreground (so that it stays our child) offering bytes as one type; it
    // exits by itself once another client takes the clipboard.
    void copy(const QByteArray& bytes, const QString& type)
    {
        auto& process = copiers.emplace_back(std::make_unique<QProcess>());
        process->setProcessEnvironment(kwin->environment());
        process->start(QStringLiteral("wl-copy"),
                       {QStringLiteral("--foreground"), QStringLiteral("--type"), type});
        ASSERT_TRUE(process->waitForStarted());
        process->write(bytes);
        process->closeWriteChannel();
    }

    static inline std::unique_ptr<HeadlessKwin> kwin;
    static inline bool started = false;
    std::unique_ptr<WaylandPasteboard> pasteboard;
    std::vector<std::unique_ptr<QProcess>> copiers;
};

TEST_F(WaylandPasteboardTest, TextWeSetIsPastedUnderEveryTextNameAndEachFetchIsReported)
{
    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);
    QSignalSpy requested(pasteboard.get(), &Pasteboard::dataRequested);
    const QString text = QStringLiteral("Grüße, ünïcödé ✓");
    const quint64 before = pasteboard->changeCount();
    pasteboard->setText(text);
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
    EXPECT_EQ(pasteboard->text(), text);

    const QStringList types = listTypes();
    for (const QString& name : ClipboardFormats::textFormats())
        EXPECT_TRUE(types.contains(name)) << name.toStdString();
    for (const QString& name : {QStringLiteral("text/plain;charset=utf-8"),
                                QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain")})
        EXPECT_EQ(paste(name), text.toUtf8()) << name.toStdString();

    // Three fetches of the text (the list of types is no fetch); none of them a change.
    ASSERT_TRUE(eventually([&] { return requested.size() == 3; }));
    for (const QList<QVariant>& request : requested)
        EXPECT_TRUE(request.at(0).toBool());
    spin(50);
    EXPECT_EQ(requested.size(), 3);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(pasteboard->changeCount(), before + 1);
}

// A clipboard manager fetches as soon as our content is announced (wl-paste --watch does as
// Klipper does): not a paste. A fetch once the manager window has passed is the paste.
TEST_F(WaylandPasteboardTest, AManagersFetchIsNotThePasteAndAFetchAfterTheWindowIs)
{
    auto& manager = copiers.emplace_back(std::make_unique<QProcess>());
    manager->setProcessEnvironment(kwin->environment());
    manager->start(QStringLiteral("wl-paste"),
                   {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                    QStringLiteral("text/plain"), QStringLiteral("--watch"),
                    QStringLiteral("cat")});
    ASSERT_TRUE(manager->waitForStarted());
    spin(200); // until it watches

    QSignalSpy requested(pasteboard.get(), &Pasteboard::dataRequested);
    pasteboard->setText(QStringLiteral("the correction"));
    EXPECT_GT(pasteboard->msUntilFetchesCountAsPaste(), 0);
    ASSERT_TRUE(eventually([&] { return requested.size() == 1; }, 5000));
    EXPECT_EQ(requested.first(), (QList<QVariant>{true, false}));
    QByteArray fetched;
    EXPECT_TRUE(eventually([&] {
        fetched += manager->readAllStandardOutput();
        return fetched.endsWith("the correction");
    }));

    ASSERT_TRUE(eventually([&] { return pasteboard->msUntilFetchesCountAsPaste() == 0; }));
    EXPECT_EQ(paste(QStringLiteral("text/plain")), "the correction");
    ASSERT_TRUE(eventually([&] { return requested.size() == 2; }));
    EXPECT_EQ(requested.last(), (QList<QVariant>{true, true}));
}

TEST_F(WaylandPasteboardTest, ChangedFiresOnceForEachClientThatTakesTheClipboard)
{
    pasteboard->setText(QStringLiteral("ours"));
    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);
    // text() answers as soon as changed() is seen.
    std::optional<QString> textAtSignal;
    QObject::connect(pasteboard.get(), &Pasteboard::changed, pasteboard.get(),
                     [&] { textAtSignal = pasteboard->text(); });

    struct Step {
        const char* what;
        std::function<void()> act;
        std::optional<QString> text;
    };
    const std::vector<Step> steps = {
        // Our source is cancelled and the new content announced: one change, not two.
        {"wl-copy takes it from us", [&] { copy("first", QStringLiteral("text/plain")); },
         QStringLiteral("first")},
        {"wl-copy takes it from wl-copy",
         [&] { copy("second", QStringLiteral("text/plain;charset=utf-8")); },
         QStringLiteral("second")},
        {"another client empties it",
         [&] { run(QStringLiteral("wl-copy"), {QStringLiteral("--clear")}); }, std::nullopt},
    };
    for (const Step& step : steps) {
        const quint64 before = pasteboard->changeCount();
        const qsizetype seen = changed.size();
        step.act();
        ASSERT_TRUE(eventually([&] { return changed.size() > seen; })) << step.what;
        spin(100);
        EXPECT_EQ(changed.size(), seen + 1) << step.what;
        EXPECT_EQ(pasteboard->changeCount(), before + 1) << step.what;
        EXPECT_EQ(textAtSignal, step.text) << step.what;
        EXPECT_EQ(pasteboard->text(), step.text) << step.what;
    }
}

// wl-copy offers one type per call; our own restore is the owner of several, read back by
// wl-paste and by a second client of ours.
TEST_F(WaylandPasteboardTest, SnapshotsReadEveryFormatAndRestorePutsThemBackByteIdentical)
{
    const QByteArray png = redPng();
    copy(png, QStringLiteral("image/png"));
    ASSERT_TRUE(eventually([&] { return listTypes().contains(QStringLiteral("image/png")); }));
    std::optional<PasteboardSnapshot> image = snapshotOf(*pasteboard);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->formats, (QList<std::pair<QString, QByteArray>>{{"image/png", png}}));

    // A large format goes through the pipes in many pieces, both ways, the event loop running.
    QByteArray large(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 7919) >> 3);
    const std::pair<QString, QByteArray> text{QStringLiteral("text/plain;charset=utf-8"),
                                              "drei Formate"};
    const std::pair<QString, QByteArray> blob{QStringLiteral("application/x-quillfen-test"), large};
    const std::pair<QString, QByteArray> picture{QStringLiteral("image/png"), png};
    const PasteboardSnapshot saved{{text, blob, picture}};
    pasteboard->setText(QStringLiteral("the run's text"));
    pasteboard->restore(saved);
    const QStringList types = listTypes();
    EXPECT_TRUE(types.contains(QStringLiteral("image/png")));
    EXPECT_TRUE(types.contains(QStringLiteral("UTF8_STRING")));
    for (const auto& [format, bytes] : saved.formats)
        EXPECT_TRUE(paste(format) == bytes) << format.toStdString();

    // Our own content comes from memory; another client reads it through the compositor.
    EXPECT_EQ(snapshotOf(*pasteboard), saved);
    WaylandPasteboard other(socketName);
    EXPECT_TRUE(snapshotOf(other) == saved);
    // Over the byte budget, the large format is left out and the rest kept.
    other.setSnapshotLimit(1024 * 1024);
    EXPECT_EQ(snapshotOf(other), (PasteboardSnapshot{{text, picture}}));

    // An empty snapshot restored empties the clipboard; for us that is no change of another
    // client's, for the other client it is.
    QSignalSpy ownChanges(pasteboard.get(), &Pasteboard::changed);
    QSignalSpy otherChanges(&other, &Pasteboard::changed);
    pasteboard->restore(PasteboardSnapshot{});
    ASSERT_TRUE(eventually([&] { return otherChanges.size() == 1; }));
    EXPECT_EQ(snapshotOf(other), PasteboardSnapshot{});
    EXPECT_EQ(ownChanges.size(), 0);
}

TEST_F(WaylandPasteboardTest, OwnerThatNeverWritesGivesNoSnapshotWithinTheBound)
{
    constexpr int boundMs = 400;
    pasteboard->setSnapshotTimeout(boundMs);
    QSignalSpy changed(pasteboard.get(), &Pasteboard::changed);
    SilentOwner owner;
    ASSERT_TRUE(owner.isOwner());
    // changed() waits for the text, which never comes: it is reported at the bound, without it.
    ASSERT_TRUE(eventually([&] { return changed.size() == 1; }, 5000));
    EXPECT_EQ(pasteboard->text(), std::nullopt);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(snapshotOf(*pasteboard), std::nullopt);
    const qint64 ms = elapsed.elapsed();
    EXPECT_GE(ms, boundMs - 20);
    EXPECT_LT(ms, boundMs + 1000);
    EXPECT_GE(ticks, 10) << "the event loop stalled while the snapshot waited";
    EXPECT_GE(owner.requests(), 2); // the text read at the change, and the snapshot's
}

TEST(WaylandPasteboardUnavailableTest, WithoutACompositorEveryCallIsASafeNoOp)
{
    for (const QString& name : {QStringLiteral("quillfen-no-such-compositor"), QString()}) {
        WaylandPasteboard pasteboard(name); // empty: WAYLAND_DISPLAY, which is not set here
        EXPECT_FALSE(pasteboard.isAvailable());
        pasteboard.setText(QStringLiteral("dropped"));
        pasteboard.restore(PasteboardSnapshot{{{QStringLiteral("text/plain"), "dropped"}}});
        pasteboard.clear();
        EXPECT_EQ(pasteboard.text(), std::nullopt);
        EXPECT_EQ(pasteboard.changeCount(), 0u);
        EXPECT_EQ(snapshotOf(pasteboard), std::nullopt);
    }
}

} // namespace
