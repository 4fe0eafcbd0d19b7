#pragma once
// Base of the skinned dialogs: paints the dialog background (tile or
// gradient) behind its controls.

#include <QDialog>

#include "GradientStrips.h"

namespace cx {

class SkinDialog : public QDialog {
    Q_OBJECT
public:
    explicit SkinDialog(QWidget* parent = nullptr, GradientDirection direction = GradientDirection::TopToBottom);

    // While a change the dialog asked for waits for its answer, the dialog
    // stays open (Close, Escape and the window's own close do nothing): the
    // answer finishes what the change began (the grid, the motion settings).
    void setAwaitingAnswer(bool waiting) { awaitingAnswer_ = waiting; }
    bool awaitingAnswer() const { return awaitingAnswer_; }
    void done(int result) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    GradientDirection direction_;
    bool awaitingAnswer_ = false;
};

}  // namespace cx
