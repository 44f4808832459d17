#pragma once

#include "platform/PasteboardSnapshot.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QSocketNotifier;
class WaylandConnection;
struct zwlr_data_control_offer_v1;

// Reads formats of a data-control offer one at a time, each through a pipe the event loop
// watches, within one bound and a byte budget. A format the owner closes without data or over the
// budget is left out; the read is incomplete when the bound passes, when it is aborted (the offer
// was replaced), or when formats were wanted and none could be read. The result is delivered from
// the event loop.
class DataControlOfferReader final : public QObject {
public:
    using Done = std::function<void(std::optional<PasteboardSnapshot>)>;

    DataControlOfferReader(WaylandConnection* connection, zwlr_data_control_offer_v1* offer,
                           QStringList formats, qsizetype budget, int timeoutMs,
                           QObject* parent = nullptr);
    ~DataControlOfferReader() override;

    void start(Done done);
    void abort() { finish(false); }

private:
    void next();
    void readSome();
    void closePipe();
    void finish(bool complete);

    WaylandConnection* m_connection;
    zwlr_data_control_offer_v1* m_offer;
    QStringList m_formats;
    qsizetype m_budget;
    QTimer m_deadline;
    Done m_done;
    bool m_finished = false;
    qsizetype m_index = -1;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_data;
    qsizetype m_kept = 0;
    PasteboardSnapshot m_snapshot;
};
