#pragma once

#include "platform/OverlaySurface.h"

// An overlay surface that writes what it is told into a record its factory keeps, so a test still
// sees it after the owner destroyed the surface.
class FakeOverlaySurface final : public OverlaySurface {
public:
    struct Record {
        QImage lastFrame;
        QPoint position;
        bool shown = false;
        int frames = 0;
        int hides = 0;
        int live = 0; // surfaces not yet destroyed
    };

    explicit FakeOverlaySurface(Record& record) : record_(record) { ++record_.live; }
    ~FakeOverlaySurface() override
    {
        record_.shown = false; // the compositor takes a destroyed surface away
        --record_.live;
    }

    void showFrame(const QImage& frame, QPoint position) override
    {
        record_.lastFrame = frame;
        record_.position = position;
        record_.shown = true;
        ++record_.frames;
    }
    void move(QPoint position) override { record_.position = position; }
    void hide() override
    {
        record_.shown = false;
        ++record_.hides;
    }
    bool isShown() const override { return record_.shown; }

private:
    Record& record_;
};
