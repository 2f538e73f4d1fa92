#pragma once

#include <QWidget>

class QMouseEvent;
class QPainter;
class QPaintEvent;

namespace pelmora {

class Waveform;

// A thin strip under a Waveform that always shows the whole recording: its envelope at
// the automatic scale, a box for the part the waveform shows, and the playhead.
// Clicking or dragging centres the waveform's view on the pointer. Reads the
// waveform's fields and keeps no state of its own.
class Overview : public QWidget {
    Q_OBJECT

  public:
    explicit Overview(Waveform* wave, QWidget* parent = nullptr);

    Waveform* waveform() const { return wave; }

    // Centres the waveform's view on the pointer, at once.
    void navigate(QMouseEvent* event);
    void navigate(double x);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    Waveform* const wave; // GUI thread only, like the strip

    void draw_background(QPainter& p) const;
    void draw_envelope(QPainter& p) const;
    void draw_view_box(QPainter& p) const;
    void draw_playhead(QPainter& p) const;
};

} // namespace pelmora
