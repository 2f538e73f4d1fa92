#pragma once

// The session's background jobs: analysing a folder, exporting the copies and finding room
// tone. One runs at a time on a worker with copies of what it reads; its results come back
// through the job channel, go into the session here, and are reported through signals.
// Nothing here knows a widget, so the jobs are tested without a window.

#include "app/app_events.h"
#include "app/recording_session.h"
#include "app/review_store.h"
#include "core/export_format.h"
#include "core/folder_listing.h"
#include "core/worker.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelmora {

// How a message of a job reads: the window shows it as an information, a warning or a
// critical box.
enum class MessageKind { Information, Warning, Critical };

class ReviewJobs : public QObject {
    Q_OBJECT
  public:
    static constexpr int MAX_EVENTS_PER_POLL = 120;
    static constexpr int POLL_INTERVAL_MS = 50;

    ReviewJobs(RecordingSession& session, ReviewStore& store, QObject* parent = nullptr);
    ~ReviewJobs() override;

    bool busy() const { return busy_; }
    // Marks the session busy, or no longer, without a job of its own (tests hold it so).
    void set_busy(bool value);
    // Recordings the latest run put saved work back on.
    int restored() const { return restored_; }
    // The folder of the latest analysis, and the output folder of the latest export.
    const std::optional<QString>& source() const { return source_; }
    const std::optional<QString>& output() const { return output_; }

    // Analyses every recording of `listing`; `notes` go before the run's own in its
    // closing status.
    void analyze(const FolderListing& listing, const QStringList& notes = {});
    // Exports the copies of the analysed rows into the output folder of `folder_text`
    // (the folder field as typed), in the shape `format` asks for. Says why in a message
    // when it cannot start.
    void export_copies(const QString& folder_text, const ExportFormat& format = {});
    // Looks for room tone for one side of `path` among the other recordings of its folder;
    // `target` is the recording as already read, when it is at hand.
    void find_room_tone(const QString& path, Side side, SharedSamples target = nullptr);
    // Makes 16-bit working copies of the audio files of `source` in `dest` (review_jobs_convert.cpp).
    // Says why in a message when it cannot start.
    void make_copies(const QString& source, const QString& dest);
    // What the latest run could not read but the converter can, by kind, most common
    // first (convertible_kinds): the headers of its failed rows, read by the run's worker
    // before it ends, and the other audio types its listing passed over. Empty until the
    // run's answer has come.
    const std::vector<std::pair<QString, int>>& convertible() const { return kinds_; }

    // The job channel: the running job's stop flag and the queue its workers post to.
    void stop() { channel_.stop(); }
    bool stopping() const { return channel_.stopping(); }
    const std::shared_ptr<EventQueue<AppEvent>>& queue() const { return channel_.queue(); }
    // Handles the events waiting now (the timer does so every POLL_INTERVAL_MS).
    std::size_t poll() { return channel_.poll(); }
    void pause() { channel_.pause(); }
    void resume() { channel_.resume(); }
    // Called on the analysis worker with each recording's index before it is looked at,
    // so that a test can stop a run at a known recording; none in the application.
    void set_analysis_probe(std::function<void(qsizetype)> probe) { probe_ = std::move(probe); }

  signals:
    void busyChanged(bool busy);
    // Work done of the running job, out of `maximum` (0 for a job of unknown length).
    void progressChanged(int value);
    void progressRangeChanged(int maximum);
    void statusChanged(QString text);
    void messageRequested(pelmora::MessageKind kind, QString title, QString text, QString details);
    // The latest export wrote (some of) its copies into `folder`.
    void outputReady(QString folder);
    // A recording's row arrived; `edits_restored` when its saved room tone came back with it.
    void recordingAnalysed(QString path, Analysis analysis, bool edits_restored);
    // The analysis run ended (its status said so).
    void analysisDone();
    // The room-tone search found a section; the window puts it in place.
    void roomToneFound(QString path, pelmora::Side side, SilenceEdit edit);
    // A batch of events ended the job it belonged to.
    void jobEnded();
    // The working copies are in `folder`, which the window analyses next.
    void copiesReady(QString folder);

  private:
    void progress(int maximum);
    void handle_batch(std::vector<AppEvent>& batch);
    void handle(const AnalysisEvent& e);
    void handle(const ReviewReadEvent& e);
    void handle(const ErrorEvent& e);
    void handle(const ScanDoneEvent& e);
    void handle(const ProcessedEvent& e);
    void handle(const ProcessErrorEvent& e);
    void handle(const ExportDoneEvent& e);
    void handle(const FatalEvent& e);
    void handle(const SilenceProgressEvent& e);
    void handle(const SilenceReadyEvent& e);
    void handle(const SilenceErrorEvent& e);
    void handle(const ConvertedEvent& e);
    void handle(const ConvertDoneEvent& e);
    void handle(const KindsCountedEvent& e);
    void message(MessageKind kind, const QString& title, const QString& text, const QString& details = {});

    RecordingSession& session_;
    ReviewStore& store_;
    JobChannel<AppEvent> channel_;
    bool busy_ = false;
    int completed_ = 0;
    int maximum_ = 100;
    std::optional<QString> source_;
    std::optional<QString> output_;
    // What the latest run restored, for its closing status.
    int restored_ = 0;
    int room_tone_left_out_ = 0;
    QStringList set_aside_;
    QStringList unfit_;
    std::function<void(qsizetype)> probe_;
    QStringList notes_;
    // The folder the running conversion writes into.
    QString copies_;
    // The latest run's number (its answers carry it) and what it could not read.
    std::uint64_t run_ = 0;
    std::vector<std::pair<QString, int>> kinds_;
};

} // namespace pelmora
