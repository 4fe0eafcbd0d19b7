/*
 * Skinned dialog base: done() does nothing while an answer is awaited, and each paint fills the
 * whole rectangle with the skin background.
 */
#include "SkinDialog.h"

#include <QPainter>

#include "DialogBackground.h"

namespace cx {

SkinDialog::SkinDialog(QWidget* parent, GradientDirection direction) : QDialog(parent), direction_(direction) {}

void SkinDialog::done(int result)
{
    if (awaitingAnswer_) return;
    QDialog::done(result);
}

void SkinDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintDialogBackground(p, rect(), direction_);
}

}  // namespace cx
