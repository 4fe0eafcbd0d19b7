/*
 * Builds the motion settings panel at fixed pixel positions and keeps its value label, level bar
 * and note lines in step with the controls. setSettings fills every control from a MotionSettings,
 * and settings reads them back unchecked. accept runs motionSettingsProblem over the entered
 * values and shows its answer on the problem line. The notes weigh two values set from outside,
 * key frames only and the seconds memory keeps, against the seconds typed. While the panel is
 * shown, a 100 ms timer calls refresh, which pulls a MotionReading through the setReading function
 * into the bar and the zone view.
 */
#include "MotionFields.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>

#include "FontHeight.h"
#include "MotionLevelBar.h"

namespace cx {

namespace {

constexpr int rowHeight = 26, labelWidth = 200;
constexpr int pollMs = 100;
// Typed seconds beyond these are kept and refused with the reason, rather
// than silently cut by the box; the arrows stay within the allowed range.
constexpr int typedSecondsLimit = 9999;

// Spin box whose typed range (0 to typedSecondsLimit) is wider than its arrow range (lowest to
// highest), so an out-of-range typed value stays in the box for accept to refuse with a reason.
class SecondsBox final : public QSpinBox {
public:
    SecondsBox(QWidget* parent, int lowest, int highest) : QSpinBox(parent), lowest_(lowest), highest_(highest)
    {
        setRange(0, typedSecondsLimit);
    }
    // Arrows clamp to lowest..highest: one step up from highest + 5 lands on highest, not highest
    // + 6.
    void stepBy(int steps) override { setValue(std::clamp(value() + steps, lowest_, highest_)); }

protected:
    // Greys out each arrow once the value reaches that end of the allowed range, and also when a
    // typed value already lies beyond it.
    StepEnabled stepEnabled() const override
    {
        StepEnabled on = StepNone;
        if (value() < highest_) on |= StepUpEnabled;
        if (value() > lowest_) on |= StepDownEnabled;
        return on;
    }

private:
    int lowest_, highest_;
};

QFont labelFont()
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(fontPixelSize(15));
    return f;
}

QLabel* label(QWidget* parent, const QString& text, QRect at)
{
    auto* l = new QLabel(text, parent);
    l->setFont(labelFont());
    l->setGeometry(at);
    return l;
}

// Note and problem lines start hidden; showNotes and showProblem show them only when they have
// text.
QLabel* noteLine(QWidget* parent, const char* objectName, const char* colour, QRect at)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    l->setGeometry(at);
    l->hide();
    return l;
}

}  // namespace

// Uses the singular for 1; for 3 it reads "Memory allows only 3 seconds before motion at this
// camera's rate".
std::string preSecondsKeptText(int seconds)
{
    return "Memory allows only " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
           " before motion at this camera's rate";
}

MotionFields::MotionFields(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("motionFields"));
    resize(fieldsWidth, fieldsHeight);

    detect = new QCheckBox(QStringLiteral("Detect motion"), this);
    detect->setObjectName(QStringLiteral("detectMotion"));
    detect->setFont(labelFont());
    detect->setGeometry(0, 0, labelWidth, rowHeight);

    label(this, QStringLiteral("Sensitivity"), QRect(0, 32, 95, rowHeight));
    sensitivity = new QSlider(Qt::Horizontal, this);
    sensitivity->setObjectName(QStringLiteral("sensitivity"));
    sensitivity->setRange(minMotionSensitivity, maxMotionSensitivity);
    sensitivity->setPageStep(10);
    sensitivity->setGeometry(100, 32, 220, rowHeight);
    sensitivityValue_ = label(this, QString(), QRect(326, 32, 34, rowHeight));
    sensitivityValue_->setObjectName(QStringLiteral("sensitivityValue"));
    sensitivityValue_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar = new MotionLevelBar(this);
    bar->setObjectName(QStringLiteral("motionBar"));
    bar->setGeometry(100, 60, 220, 10);
    bar->setToolTip(QStringLiteral("How much of the zone changes now; the mark is where motion starts"));
    QFont small = labelFont();
    small.setPixelSize(fontPixelSize(12));
    auto* legend = label(this, QStringLiteral("Change now; motion from the mark on"), QRect(100, 71, 260, 15));
    legend->setFont(small);

    zone = new MotionZoneView(this);
    zone->setObjectName(QStringLiteral("motionZone"));
    zone->setGeometry(0, 90, 360, 270);  // 22.5 by 22.5 a cell: the grid's 4:3

    wholePicture = new QPushButton(QStringLiteral("Whole picture"), this);
    wholePicture->setObjectName(QStringLiteral("wholePicture"));
    wholePicture->setGeometry(0, 368, 120, rowHeight);
    clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QStringLiteral("clearZone"));
    clear->setGeometry(126, 368, 80, rowHeight);
    auto* hint = label(this, QStringLiteral("Drag on the picture to paint the zone"), QRect(214, 366, 146, 30));
    hint->setWordWrap(true);
    hint->setFont(small);

    label(this, QStringLiteral("Seconds before motion"), QRect(0, 404, labelWidth, rowHeight));
    preSeconds = new SecondsBox(this, 0, maxPreRecordSeconds);
    preSeconds->setObjectName(QStringLiteral("preSeconds"));
    preSeconds->setGeometry(labelWidth + 10, 404, 80, rowHeight);
    label(this, QStringLiteral("Seconds after motion"), QRect(0, 436, labelWidth, rowHeight));
    postSeconds = new SecondsBox(this, 1, maxPostRecordSeconds);
    postSeconds->setObjectName(QStringLiteral("postSeconds"));
    postSeconds->setGeometry(labelWidth + 10, 436, 80, rowHeight);

    recordOnMotion = new QCheckBox(QStringLiteral("Record on motion"), this);
    recordOnMotion->setObjectName(QStringLiteral("recordOnMotion"));
    recordOnMotion->setFont(labelFont());
    recordOnMotion->setGeometry(0, 468, 250, rowHeight);

    notes = noteLine(this, "motionNotes", "#1c2c44", QRect(0, 498, fieldsWidth, 60));  // both notes, two lines each
    problem = noteLine(this, "motionProblem", "#a00000", QRect(0, 560, fieldsWidth, 36));

    // The value label and the bar's trigger mark follow every slider move through
    // motionTriggerShare.
    connect(sensitivity, &QSlider::valueChanged, this, [this](int value) {
        sensitivityValue_->setText(QString::number(value));
        bar->setTrigger(motionTriggerShare(value));
    });
    connect(wholePicture, &QPushButton::clicked, this, [this] { zone->setZone(MotionZone().set()); });
    connect(clear, &QPushButton::clicked, this, [this] { zone->setZone(MotionZone()); });
    // The seconds before motion decide whether the memory note applies, so each change rebuilds
    // the notes.
    connect(preSeconds, &QSpinBox::valueChanged, this, [this] { showNotes(); });
    // A corrected value should not stand next to the old reason.
    for (QSpinBox* box : {preSeconds, postSeconds})
        connect(box, &QSpinBox::valueChanged, this, [this] { showProblem({}); });

    poll_.setInterval(pollMs);
    connect(&poll_, &QTimer::timeout, this, &MotionFields::refresh);
    // Runs after the connections, so the first values pass through the same label and note updates
    // as later ones.
    setSettings(MotionSettings{});
}

void MotionFields::setSettings(const MotionSettings& s)
{
    detect->setChecked(s.detect);
    sensitivity->setValue(s.sensitivity);
    // setValue emits nothing when the value is unchanged, so the label and the trigger mark are
    // set here directly instead of being left to the slider's signal.
    sensitivityValue_->setText(QString::number(sensitivity->value()));
    bar->setTrigger(motionTriggerShare(sensitivity->value()));
    zone->setZone(s.zone);
    preSeconds->setValue(s.preSeconds);
    postSeconds->setValue(s.postSeconds);
    recordOnMotion->setChecked(s.recordOnMotion);
    // Clears an earlier refusal even when neither seconds box changed value and so sent no signal.
    showProblem({});
    showNotes();
}

MotionSettings MotionFields::settings() const
{
    MotionSettings s;
    s.detect = detect->isChecked();
    s.sensitivity = sensitivity->value();
    s.zone = zone->zone();
    s.preSeconds = preSeconds->value();
    s.postSeconds = postSeconds->value();
    s.recordOnMotion = recordOnMotion->isChecked();
    return s;
}

std::optional<MotionSettings> MotionFields::accept()
{
    const MotionSettings entered = settings();
    // An empty reason means every value is in range; showing it also hides a refusal left from an
    // earlier attempt.
    const std::string why = motionSettingsProblem(entered);
    showProblem(why);
    if (!why.empty()) return std::nullopt;
    return entered;
}

void MotionFields::showProblem(const std::string& why)
{
    problem->setText(QString::fromStdString(why));
    problem->setVisible(!why.empty());
}

void MotionFields::setReading(std::function<MotionReading()> read)
{
    read_ = std::move(read);
}

void MotionFields::setPicture(MotionZoneView::Picture picture)
{
    zone->setPicture(std::move(picture));
}

void MotionFields::setKeyFramesOnly(bool on)
{
    keyFramesOnly_ = on;
    showNotes();
}

void MotionFields::setPreSecondsKept(int seconds)
{
    preSecondsKept_ = seconds;
    showNotes();
}

void MotionFields::showNotes()
{
    QStringList lines;
    if (keyFramesOnly_) lines << QString::fromLatin1(keyFramesOnlyText);
    // -1 means the kept seconds are not known yet, so no note appears. With 3 kept and 5 typed the
    // note shows; with 5 kept and 5 typed it does not.
    if (preSecondsKept_ >= 0 && preSecondsKept_ < preSeconds->value())
        lines << QString::fromStdString(preSecondsKeptText(preSecondsKept_));
    notes->setText(lines.join(QLatin1Char('\n')));
    notes->setVisible(!lines.isEmpty());
}

void MotionFields::refresh()
{
    // Without a reading function, a default MotionReading is shown.
    const MotionReading r = read_ ? read_() : MotionReading{};
    bar->setLevel(r.share, r.motion, r.watching);
    // Changed cells are outlined only while something is watched; otherwise the outline is
    // cleared.
    zone->setChanged(r.watching ? r.changed : MotionZone());
    // Repaints even when setChanged found nothing new, so the live picture under the grid moves on
    // at each poll.
    zone->update();  // the live picture under the grid
}

void MotionFields::showEvent(QShowEvent* event)
{
    // Reads once straight away so the bar does not wait a full interval; the timer then polls only
    // while the panel is visible, and hideEvent stops it.
    refresh();
    poll_.start();
    QWidget::showEvent(event);
}

void MotionFields::hideEvent(QHideEvent* event)
{
    poll_.stop();
    QWidget::hideEvent(event);
}

}  // namespace cx
