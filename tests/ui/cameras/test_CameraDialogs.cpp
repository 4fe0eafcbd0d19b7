// The camera dialogs under the offscreen platform against a real camera
// database file: the first-run model chooser, adding, listing, removing
// and the properties of cameras, through a real engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "CActionButton.h"
#include "CAddCameraDlg.h"
#include "CCameraListDlg.h"
#include "CCameraPropertiesDlg.h"
#include "CCameraViews.h"
#include "CMonitorDlg.h"
#include "CSelectCameraType.h"
#include "CSkinButton.h"
#include "CameraDatabase.h"
#include "CameraFieldLimits.h"
#include "CameraGrid.h"
#include "Engine.h"
#include "IpAddressEdit.h"
#include "MotionFields.h"
#include "RtspSettingsCheck.h"
#include "support/HungDatabase.h"
#include "support/SlotRunning.h"
#include "support/TempFolder.h"
#include "support/WindowFolder.h"

using namespace cx;
using namespace cx::test;

namespace {

// Runs `act` on the modal dialog of type D once it is open; a dialog of
// another type (or none) fails the test and is closed so nothing hangs.
template <class D>
void whenOpen(std::function<void(D*)> act)
{
    // A zero-delay timer fires on the next turn of the event loop, which is the loop inside the
    // modal exec started by the click that follows. For that reason whenOpen must be called before
    // the click.
    QTimer::singleShot(0, [act] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* d = qobject_cast<D*>(modal);
        if (d == nullptr) {
            ADD_FAILURE() << "expected dialog not open";
            // Closing the unexpected dialog with done(0) makes its exec return, so the test fails
            // instead of hanging.
            if (auto* other = qobject_cast<QDialog*>(modal)) other->done(0);
            return;
        }
        act(d);
    });
}

// Finds a child widget by object name. A missing child records a failure that names it and returns
// null.
template <class T>
T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Clicks a dialog's action button and delivers events until the change it
// started (if any) has come back from the database: the button is enabled
// again (a dialog that closed enabled it first).
void clickAndWait(QAbstractButton* button)
{
    // The dialogs disable their action button while a change is waiting on the database. A click
    // that starts nothing leaves it enabled, and waitFor returns at once.
    button->click();
    EXPECT_TRUE(waitFor([button] { return button->isEnabled(); })) << button->objectName().toStdString();
}

void setIp(QWidget* dialog, std::array<int, 4> fields)
{
    child<IpAddressEdit>(dialog, "ipAddress")->setFields(fields);
}

// Members are built in declaration order. The engine is made from the folder's path and the skin
// from the engine, so the order of folder, engine and skin must stay as it is.
class CameraDialogsTest : public ::testing::Test {
protected:
    // Writes the folder's cameras, then has the engine load them, turns the background image on
    // through the settings, and opens the skin from the folder. The engine loads only after the
    // folder is written.
    void makeFolder(const std::vector<FolderCamera>& cameras)
    {
        ASSERT_TRUE(makeWindowFolder(folder.path(), cameras));
        engine.loadCameraTable();
        SettingsValues settings = engine.snapshot()->settings;
        settings.backgroundImageEnabled = 1;
        engine.changeSettings(settings);
        ASSERT_TRUE(skin.open(folder.path()));
    }
    void TearDown() override
    {
        // The main window is destroyed before the engine shuts down, because the window was built
        // on the engine.
        main.reset();
        engine.shutdown();
    }
    void openMain() { main = std::make_unique<CMonitorDlg>(engine, skin.skin, MonitorOptions{false}); }
    // The rows as the database file holds them, read by a second connection.
    CameraTable stored()
    {
        // A second connection opened for every call reads what is on disk, not the engine's own
        // table.
        CameraDatabase db(folder.path());
        return db.loadCameras().table;
    }
    std::vector<std::string> storedNames()
    {
        CameraDatabase db(folder.path());
        return db.listNames();
    }
    SlotFlips flips()
    {
        // Returns the live flips of slot 0, or default flips when that slot has no camera.
        const CameraStatus* camera = engine.snapshot()->camera(0);
        return camera != nullptr ? camera->flips : SlotFlips{};
    }

    TempFolder folder;
    Engine engine{{folder.path()}};
    AttachedSkin skin{engine};
    std::unique_ptr<CMonitorDlg> main;
};

TEST_F(CameraDialogsTest, FirstCameraFromTheSixthModelButton)
{
    makeFolder({});
    CSelectCameraType chooser(engine, nullptr);
    const auto buttons = chooser.findChildren<CActionButton*>();
    // 33 buttons: 32 models from the table plus RTSP as model32.
    ASSERT_EQ(buttons.size(), 33);
    // Rows of five, 118 by 41 apart.
    auto* sixth = child<CActionButton>(&chooser, "model5");
    EXPECT_EQ(sixth->text(), "AXIS 2420");
    EXPECT_EQ(sixth->pos(), QPoint(0, 41));
    EXPECT_EQ(child<CActionButton>(&chooser, "model31")->pos(), QPoint(118, 6 * 41));
    // RTSP after the table's models.
    EXPECT_EQ(child<CActionButton>(&chooser, "model32")->text(), "RTSP (H.264/H.265)");
    auto* rtsp = child<CActionButton>(&chooser, "model32");
    // model32 is row 6 column 2, so (236, 246). Row 6 holds only models 30 to 32, which leaves
    // columns 3 and 4 free.
    EXPECT_EQ(rtsp->pos(), QPoint(2 * 118, 6 * 41));
    // Its name is longer than a button: it takes the free cell beside it.
    EXPECT_EQ(rtsp->width(), sixth->width() + 118);
    EXPECT_LT(rtsp->fontMetrics().horizontalAdvance(rtsp->text()), rtsp->width());
    // Every row is visible without scrolling.
    EXPECT_LE(child<CActionButton>(&chooser, "model32")->geometry().bottom() + 56, chooser.height());

    // The sixth button opens the add dialog modally. These checks run inside it and the click
    // below returns only after it closes.
    whenOpen<CAddCameraDlg>([](CAddCameraDlg* add) {
        EXPECT_EQ(child<QLineEdit>(add, "name")->text(), "Camera 1");
        // Choosing the sixth model preselects index 5, its type text "5", and that model's
        // defaults: port 8080, login and password "tulip", and an empty address.
        EXPECT_EQ(child<QComboBox>(add, "cameraType")->currentIndex(), 5);
        EXPECT_EQ(add->typeText(), "5");
        EXPECT_EQ(child<QLineEdit>(add, "port")->text(), "8080");
        EXPECT_EQ(child<QLineEdit>(add, "login")->text(), "tulip");
        EXPECT_EQ(child<QLineEdit>(add, "password")->text(), "tulip");
        EXPECT_EQ(child<IpAddressEdit>(add, "ipAddress")->text(), "0.0.0.0");
        setIp(add, {192, 168, 1, 20});
        clickAndWait(child<CSkinButton>(add, "addCamera"));
        // A result of 1 means the dialog was accepted.
        EXPECT_EQ(add->result(), 1);
    });
    sixth->click();

    const CameraTable table = stored();
    ASSERT_EQ(table.count, 1);
    EXPECT_EQ(table.address[0], "192.168.1.20:8080");
    EXPECT_EQ(table.type[0], 5);
    ASSERT_EQ(engine.snapshot()->cameraCount(), 1);
    EXPECT_EQ(engine.snapshot()->camera(0)->name, "Camera 1");
    // Adding the camera also made its recordings folder, named after the camera.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "video" / "Camera 1"));
}

TEST_F(CameraDialogsTest, AddRefusesWhatCannotBeACamera)
{
    makeFolder({{"Door", 1, "101"}});
    struct Case {
        const char* what;
        std::string name;
        std::string domain;
        std::array<int, 4> ip;
        QString nameAfter;  // the name field afterwards
        bool problemShown;
    };
    // An address with 0 in its first or last field is refused without any text. A taken name, or
    // the uniqueness text typed as a name, puts that text in the name field. Names that cannot be
    // folder names show the problem line instead.
    const Case cases[] = {
        {"empty name", "", "", {10, 0, 0, 5}, "", false},
        {"first field 0", "Gate", "", {0, 1, 2, 3}, "Gate", false},
        {"last field 0", "Gate", "", {10, 1, 2, 0}, "Gate", false},
        {"taken name", "Door", "", {10, 0, 0, 5}, nameNotUniqueText, false},
        {"the uniqueness text itself", nameNotUniqueText, "", {10, 0, 0, 5}, nameNotUniqueText, false},
        {"slash", "a/b", "", {10, 0, 0, 5}, "a/b", true},
        {"dot dot", "..", "", {10, 0, 0, 5}, "..", true},
        {"control character", "Gate\tWest", "", {10, 0, 0, 5}, "Gate\tWest", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each case, shown so that isVisible can tell a refusal (still open)
        // apart from an accepted add.
        CAddCameraDlg add(engine, nullptr);
        add.show();
        child<QLineEdit>(&add, "name")->setText(QString::fromStdString(c.name));
        child<QLineEdit>(&add, "domain")->setText(QString::fromStdString(c.domain));
        setIp(&add, c.ip);
        clickAndWait(child<CSkinButton>(&add, "addCamera"));
        EXPECT_TRUE(add.isVisible());  // still open
        EXPECT_EQ(child<QLineEdit>(&add, "name")->text(), c.nameAfter);
        EXPECT_EQ(child<QLabel>(&add, "nameProblem")->isVisible(), c.problemShown);
        // Door is the only row, so a count of 1 means the case stored nothing.
        EXPECT_EQ(stored().count, 1);
    }
    // Refusing "a/b" created no folder "a" inside the program folder.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "a"));
}

TEST_F(CameraDialogsTest, DomainWithZeroAddressAndQuotesStoredExactly)
{
    makeFolder({{"Door", 1, "101"}});
    CAddCameraDlg add(engine, nullptr);
    // With one camera already present, the suggested name is "Camera 2".
    EXPECT_EQ(child<QLineEdit>(&add, "name")->text(), "Camera 2");
    // The enabling rules: a domain disables the address, an address the domain.
    child<QLineEdit>(&add, "domain")->setText("x");
    EXPECT_FALSE(child<IpAddressEdit>(&add, "ipAddress")->isEnabled());
    child<QLineEdit>(&add, "domain")->clear();
    EXPECT_TRUE(child<IpAddressEdit>(&add, "ipAddress")->isEnabled());
    // Any nonzero field counts as an address, even 0.0.0.7.0 in the third place, and disables the
    // domain. All zeros counts as no address and enables it again.
    setIp(&add, {0, 0, 7, 0});
    EXPECT_FALSE(child<QLineEdit>(&add, "domain")->isEnabled());
    setIp(&add, {0, 0, 0, 0});
    EXPECT_TRUE(child<QLineEdit>(&add, "domain")->isEnabled());

    child<QLineEdit>(&add, "name")->setText("O'Neil \"Yard\"");
    child<QLineEdit>(&add, "domain")->setText("cam.example.org");
    child<QLineEdit>(&add, "login")->setText("it's");
    child<QLineEdit>(&add, "password")->setText("\"pw'");
    // Index 14 is stored as type 101, as the check below shows.
    child<QComboBox>(&add, "cameraType")->setCurrentIndex(14);  // AXIS 205
    clickAndWait(child<CSkinButton>(&add, "addCamera"));
    EXPECT_EQ(add.result(), 1);

    const CameraTable table = stored();
    ASSERT_EQ(table.count, 2);
    // The domain takes the address's place; the model's default port 8080 was left as it was.
    EXPECT_EQ(table.address[1], "cam.example.org:8080");
    EXPECT_EQ(table.login[1], "it's");
    EXPECT_EQ(table.password[1], "\"pw'");
    EXPECT_EQ(table.type[1], 101);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Door", "O'Neil \"Yard\""}));
    // The folder name keeps the quotes and apostrophe just as the camera name has them.
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "video" / "O'Neil \"Yard\""));
}

TEST_F(CameraDialogsTest, AddFromTheMainWindowGrowsTheGridAndStartsTheNewCamera)
{
    makeFolder({{"Door", 1, "101"}, {"Hall", 1, "101"}, {"Yard", 1, "101"}, {"Shed", 1, "101"}});
    openMain();
    // Four cameras build a 2 by 2 grid; slots 0 to 3 run and slot 4 stays idle until a fifth
    // camera exists.
    EXPECT_EQ(main->grid().builtShape(), (GridShape{2, 2}));
    engine.connectAllCameras();
    for (int slot = 0; slot < 4; ++slot) EXPECT_TRUE(waitFor([&] { return slotRunning(engine, slot); })) << slot;
    EXPECT_TRUE(slotIdle(engine, 4));

    whenOpen<CAddCameraDlg>([](CAddCameraDlg* add) {
        EXPECT_EQ(child<QLineEdit>(add, "name")->text(), "Camera 5");
        setIp(add, {127, 0, 0, 1});
        child<QLineEdit>(add, "port")->setText("1");
        // A stream model: its worker keeps retrying (a binary-protocol
        // camera that cannot connect ends its worker).
        child<QComboBox>(add, "cameraType")->setCurrentIndex(14);
        clickAndWait(child<CSkinButton>(add, "addCamera"));
    });
    // The main window's add button opens the add dialog modally; whenOpen fills it and clicks Add
    // inside it.
    main->findChild<CSkinButton*>("addCamera")->click();

    EXPECT_EQ(engine.snapshot()->cameraCount(), 5);
    GridShape five;
    // The grid expected for five cameras comes from the same computeGridShape the window uses, not
    // from fixed numbers.
    ASSERT_TRUE(computeGridShape(5, five));
    EXPECT_EQ(main->grid().builtShape(), five);
    EXPECT_NE(main->findChild<QWidget*>("pane4"), nullptr);
    // The new camera starts in slot 4 without the other cameras reconnecting.
    EXPECT_TRUE(waitFor([&] { return slotRunning(engine, 4); }));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "video" / "Camera 5"));
}

// Whether the dialog shows the RTSP fields (all of them, or none).
bool rtspFieldsShown(QWidget* dialog)
{
    // Counts the four RTSP widgets that are not hidden. The check enforces all or none, and true
    // is returned only when all four show.
    int shown = 0;
    for (const char* name : {"rtspMainPath", "rtspSubPath", "rtspTcp", "rtspUdp"})
        shown += child<QWidget>(dialog, name)->isHidden() ? 0 : 1;
    EXPECT_TRUE(shown == 0 || shown == 4) << shown;
    return shown == 4;
}

// Fills the RTSP fields and the address of an add or properties dialog.
void enterRtsp(QWidget* dialog, const QString& main, const QString& sub, bool udp)
{
    child<QLineEdit>(dialog, "rtspMainPath")->setText(main);
    child<QLineEdit>(dialog, "rtspSubPath")->setText(sub);
    // The radio buttons are picked by the flag; checking one clears the other in their group.
    child<QRadioButton>(dialog, udp ? "rtspUdp" : "rtspTcp")->setChecked(true);
}

TEST_F(CameraDialogsTest, RtspCameraFromTheChooser)
{
    makeFolder({});
    CSelectCameraType chooser(engine, nullptr);
    whenOpen<CAddCameraDlg>([](CAddCameraDlg* add) {
        // Choosing model32 preselects RTSP with type 2000, port 554 and TCP.
        EXPECT_EQ(child<QComboBox>(add, "cameraType")->currentText(), "RTSP (H.264/H.265)");
        EXPECT_EQ(add->typeText(), "2000");
        EXPECT_TRUE(rtspFieldsShown(add));
        EXPECT_EQ(child<QLineEdit>(add, "port")->text(), "554");
        EXPECT_TRUE(child<QRadioButton>(add, "rtspTcp")->isChecked());
        EXPECT_EQ(child<QLineEdit>(add, "rtspMainPath")->placeholderText(), "/Streaming/Channels/101");
        EXPECT_TRUE(child<QLineEdit>(add, "rtspSubPath")->placeholderText().startsWith("/Streaming/Channels/102"));
        // The buttons moved below the added rows, inside the dialog.
        const QRect transport = child<QWidget>(add, "rtspUdp")->geometry();
        const QRect button = child<CSkinButton>(add, "addCamera")->geometry();
        // The dialog grew: the add button sits below the transport row and inside the dialog's
        // height.
        EXPECT_GT(button.top(), transport.bottom());
        EXPECT_LE(button.bottom(), add->height());

        setIp(add, {192, 168, 1, 30});
        child<QLineEdit>(add, "login")->setText("ad,min");
        child<QLineEdit>(add, "password")->setText("p'w\"");
        // The main path has blanks on both sides, the login a comma and the password both kinds of
        // quote, so the check below shows what is trimmed and what is kept.
        enterRtsp(add, " /cam/realmonitor?channel=1&subtype=0 ", "/Streaming/Channels/102", true);
        clickAndWait(child<CSkinButton>(add, "addCamera"));
        EXPECT_EQ(add->result(), 1);
    });
    child<CActionButton>(&chooser, "model32")->click();

    const CameraTable table = stored();
    ASSERT_EQ(table.count, 1);
    EXPECT_EQ(table.type[0], 2000);
    EXPECT_EQ(table.address[0], "192.168.1.30:554");
    EXPECT_EQ(table.login[0], "ad,min");
    EXPECT_EQ(table.password[0], "p'w\"");
    // Stored without the blanks around it.
    const RtspSettings expected{"/cam/realmonitor?channel=1&subtype=0", "/Streaming/Channels/102", true};
    EXPECT_EQ(table.rtsp[0], expected);
    // The engine's entry for slot 0 holds the same trimmed settings as the stored row.
    EXPECT_EQ(engine.snapshot()->camera(0)->entry.rtsp, expected);
}

TEST_F(CameraDialogsTest, RtspFieldsComeAndGoWithTheModel)
{
    makeFolder({});
    CAddCameraDlg add(engine, nullptr);
    auto* model = child<QComboBox>(&add, "cameraType");
    auto* port = child<QLineEdit>(&add, "port");
    // 33 entries; index 32 is RTSP and index 14 is type 101.
    ASSERT_EQ(model->count(), 33);
    EXPECT_FALSE(rtspFieldsShown(&add));
    const QSize plain = add.size();
    const QPoint plainButton = child<CSkinButton>(&add, "addCamera")->pos();

    model->setCurrentIndex(32);
    EXPECT_TRUE(rtspFieldsShown(&add));
    EXPECT_EQ(add.typeText(), "2000");
    EXPECT_EQ(port->text(), "554");
    EXPECT_GT(add.height(), plain.height());
    // The RTSP port field accepts ports above 9999.
    port->setText("10554");  // RTSP servers listen above 9999 too
    EXPECT_EQ(port->text(), "10554");
    port->setText("554");

    model->setCurrentIndex(14);
    EXPECT_FALSE(rtspFieldsShown(&add));
    EXPECT_EQ(add.typeText(), "101");
    // Set back to 554, the RTSP default, the port follows the model change to 8080, and the dialog
    // returns to its exact plain size and button position.
    EXPECT_EQ(port->text(), "8080");
    EXPECT_EQ(add.size(), plain);
    EXPECT_EQ(child<CSkinButton>(&add, "addCamera")->pos(), plainButton);

    // A port the user typed stays when the model changes.
    port->setText("81");
    model->setCurrentIndex(32);
    // 81 was typed and is neither model's default, so it stays when RTSP is chosen again.
    EXPECT_EQ(port->text(), "81");
    // Added as a stream model, the camera has no RTSP settings.
    model->setCurrentIndex(14);
    // The RTSP fields are filled but hidden, and they are not stored for a type 101 camera.
    enterRtsp(&add, "/ignored", "", true);
    setIp(&add, {10, 0, 0, 5});
    clickAndWait(child<CSkinButton>(&add, "addCamera"));
    EXPECT_EQ(add.result(), 1);
    EXPECT_EQ(stored().type[0], 101);
    EXPECT_EQ(stored().rtsp[0], std::nullopt);
}

TEST_F(CameraDialogsTest, AddRefusesBadRtspSettingsSayingWhy)
{
    makeFolder({{"Door", 1, "101"}});
    struct Case {
        const char* what;
        QString port, main, sub;
        const char* problem;
    };
    const Case cases[] = {
        {"no main path", "554", "", "/sub", rtspMainPathMissingText},
        {"only blanks", "554", "   ", "", rtspMainPathMissingText},
        {"main path without slash", "554", "Streaming/Channels/101", "", rtspMainPathSlashText},
        {"space inside", "554", "/Streaming/Channels 101", "", rtspMainPathCharactersText},
        {"control character", "554", "/a\tb", "", rtspMainPathCharactersText},
        {"sub path without slash", "554", "/main", "sub", rtspSubPathSlashText},
        {"sub path with a space", "554", "/main", "/s ub", rtspSubPathCharactersText},
        {"empty port", "", "/main", "", portNumberText},
        {"port 0", "0", "/main", "", portNumberText},
        {"port too big", "65536", "/main", "", portNumberText},
        {"port not a number", "55a", "/main", "", portNumberText},
    };
    // A single dialog serves every case: each case sets the port and both paths, and the refusal
    // leaves the dialog open for the next one.
    CAddCameraDlg add(engine, nullptr);
    add.show();
    child<QComboBox>(&add, "cameraType")->setCurrentIndex(32);
    child<QLineEdit>(&add, "name")->setText("Gate");
    setIp(&add, {10, 0, 0, 7});
    auto* problem = child<QLabel>(&add, "rtspProblem");
    // Every case shows its reason on the RTSP problem line, never on the name line, and stores
    // nothing. "only blanks" counts as a missing path because the path is trimmed before it is
    // checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        child<QLineEdit>(&add, "port")->setText(c.port);
        enterRtsp(&add, c.main, c.sub, false);
        clickAndWait(child<CSkinButton>(&add, "addCamera"));
        EXPECT_TRUE(add.isVisible());
        EXPECT_TRUE(problem->isVisible());
        EXPECT_EQ(problem->text(), QString::fromLatin1(c.problem));
        EXPECT_FALSE(child<QLabel>(&add, "nameProblem")->isVisible());
        EXPECT_EQ(stored().count, 1);
    }
    // Typing in a path takes the reason away.
    QTest::keyClicks(child<QLineEdit>(&add, "rtspSubPath"), "x");
    EXPECT_FALSE(problem->isVisible());
    // A name problem is told alone, in the same place.
    child<QLineEdit>(&add, "name")->setText("a/b");
    clickAndWait(child<CSkinButton>(&add, "addCamera"));
    EXPECT_TRUE(child<QLabel>(&add, "nameProblem")->isVisible());
    EXPECT_FALSE(problem->isVisible());
    // Both problem lines share one geometry, so whichever shows takes the same place and the other
    // stays hidden.
    EXPECT_EQ(child<QLabel>(&add, "nameProblem")->geometry(), problem->geometry());

    child<QLineEdit>(&add, "name")->setText("Gate");
    child<QLineEdit>(&add, "port")->setText("65535");
    enterRtsp(&add, "/main", "", false);
    clickAndWait(child<CSkinButton>(&add, "addCamera"));
    EXPECT_EQ(add.result(), 1);
    EXPECT_FALSE(problem->isVisible());
    // 65535 is accepted; the new row is index 1 after Door.
    EXPECT_EQ(stored().address[1], "10.0.0.7:65535");
}

// A colon ends the login in the stream request: such a login could never
// be accepted, so both dialogs refuse it and say why.
TEST_F(CameraDialogsTest, RtspLoginWithAColonIsRefusedInBothDialogs)
{
    makeFolder({{"Door", 1, "101"}});
    const RtspSettings settings{"/main", "", false};
    // Gate goes straight into the database and the engine reloads its table. The arguments are
    // name, host, port, login, password, type and the RTSP settings.
    ASSERT_TRUE(CameraDatabase(folder.path()).insertCamera("Gate", "10.0.0.7", "554", "admin", "pw", "2000", settings));
    engine.loadCameraTable();
    // A colon anywhere in the login is refused: in the middle, alone, at the end or at the start.
    const QString colonLogins[] = {"ad:min", ":", "admin:", ":admin"};
    {
        CAddCameraDlg add(engine, nullptr);
        add.show();
        child<QComboBox>(&add, "cameraType")->setCurrentIndex(32);
        child<QLineEdit>(&add, "name")->setText("Yard");
        setIp(&add, {10, 0, 0, 8});
        enterRtsp(&add, "/main", "", false);
        for (const QString& login : colonLogins) {
            SCOPED_TRACE(login.toStdString());
            child<QLineEdit>(&add, "login")->setText(login);
            clickAndWait(child<CSkinButton>(&add, "addCamera"));
            EXPECT_TRUE(add.isVisible());
            EXPECT_TRUE(child<QLabel>(&add, "rtspProblem")->isVisible());
            EXPECT_EQ(child<QLabel>(&add, "rtspProblem")->text(), QString::fromLatin1(rtspLoginColonText));
            // Two rows, Door and Gate: a refused login added nothing.
            EXPECT_EQ(stored().count, 2);
        }
        // Other punctuation is the camera's business.
        child<QLineEdit>(&add, "login")->setText("ad@m,in;");
        clickAndWait(child<CSkinButton>(&add, "addCamera"));
        EXPECT_EQ(add.result(), 1);
        ASSERT_EQ(stored().count, 3);
        EXPECT_EQ(stored().login[2], "ad@m,in;");
    }
    // The properties dialog for Gate (slot 1) refuses the same logins and keeps the stored
    // "admin".
    CCameraPropertiesDlg gate(engine, "Gate", 1);
    gate.show();
    for (const QString& login : colonLogins) {
        SCOPED_TRACE(login.toStdString());
        child<QLineEdit>(&gate, "login")->setText(login);
        clickAndWait(child<CSkinButton>(&gate, "update"));
        EXPECT_TRUE(child<QLabel>(&gate, "rtspProblem")->isVisible());
        EXPECT_EQ(child<QLabel>(&gate, "rtspProblem")->text(), QString::fromLatin1(rtspLoginColonText));
        EXPECT_EQ(stored().login[1], "admin");
    }
    child<QLineEdit>(&gate, "login")->setText("operator");
    clickAndWait(child<CSkinButton>(&gate, "update"));
    EXPECT_EQ(gate.result(), 1);
    EXPECT_EQ(stored().login[1], "operator");
}

// Every value is refused beyond its limit, naming its field and the
// limit; at their limits, all at once and made of quotes (doubled in the
// database's statements), they are stored whole.
TEST_F(CameraDialogsTest, OverlongValuesAreRefusedNamingTheFieldAndTheLimit)
{
    makeFolder({{"Door", 1, "101"}});
    CAddCameraDlg add(engine, nullptr);
    add.show();
    // RTSP is chosen so the path fields show and their limits apply too.
    child<QComboBox>(&add, "cameraType")->setCurrentIndex(32);
    child<QLineEdit>(&add, "port")->setText("554");
    const struct {
        const char* edit;
        const char* field;
        size_t limit;
        const char* problemLine;
    } fields[] = {
        {"name", "camera name", cameraNameLimit, "nameProblem"},
        {"domain", "host", cameraHostLimit, "nameProblem"},
        {"login", "login", cameraLoginLimit, "nameProblem"},
        {"password", "password", cameraPasswordLimit, "nameProblem"},
        {"rtspMainPath", "main stream path", streamPathLimit, "rtspProblem"},
        {"rtspSubPath", "sub stream path", streamPathLimit, "rtspProblem"},
    };
    // Builds a value of exactly limit quotes. Path fields get a leading "/" so the value passes
    // the slash check and only its length is tested.
    const auto atLimit = [](const char* edit, size_t limit) {
        std::string value(limit, '\'');
        if (std::string_view(edit).starts_with("rtsp")) value[0] = '/';
        return value;
    };
    // Every field is first set to its limit, so when one field goes over, that is the only problem
    // in the dialog.
    for (const auto& f : fields) child<QLineEdit>(&add, f.edit)->setText(QString::fromStdString(atLimit(f.edit, f.limit)));
    for (const auto& f : fields) {
        SCOPED_TRACE(f.field);
        auto* edit = child<QLineEdit>(&add, f.edit);
        const QString fits = edit->text();
        // One byte over: a quote, or a letter outside ASCII in place of the last one.
        for (const QString& over : {fits + "'", fits.chopped(1) + QStringLiteral("\u00e4")}) {
            edit->setText(over);
            clickAndWait(child<CSkinButton>(&add, "addCamera"));
            EXPECT_TRUE(add.isVisible());
            // The host (the "domain" field), login and password report on the name line; the two
            // paths report on the RTSP line.
            auto* line = child<QLabel>(&add, f.problemLine);
            EXPECT_TRUE(line->isVisible());
            EXPECT_EQ(line->text().toStdString(), tooLongText(f.field, f.limit));
            EXPECT_NE(line->text().indexOf(QString::number(f.limit)), -1);
            EXPECT_EQ(stored().count, 1);
        }
        // The field goes back to its limit before the next field is tried, so only one field is
        // ever over.
        edit->setText(fits);
    }
    clickAndWait(child<CSkinButton>(&add, "addCamera"));
    EXPECT_EQ(add.result(), 1);
    const CameraTable table = stored();
    ASSERT_EQ(table.count, 2);
    EXPECT_EQ(storedNames()[1], atLimit("name", cameraNameLimit));
    // The host is stored with ":554" after it.
    EXPECT_EQ(table.address[1], atLimit("domain", cameraHostLimit) + ":554");
    EXPECT_EQ(table.login[1], atLimit("login", cameraLoginLimit));
    EXPECT_EQ(table.password[1], atLimit("password", cameraPasswordLimit));
    EXPECT_EQ(table.rtsp[1], (RtspSettings{atLimit("rtspMainPath", streamPathLimit),
                                           atLimit("rtspSubPath", streamPathLimit), false}));
}

// A change the camera database does not take (here a value holding a NUL,
// which it refuses) is told in the dialog, which stays open.
TEST_F(CameraDialogsTest, AChangeTheDatabaseRefusesIsTold)
{
    makeFolder({{"Door", 1, "101"}});
    // A QString can hold a NUL character; the ASSERT shows the line edit kept it. The value passes
    // the dialog's checks and is refused only by the database.
    const QString nul = QStringLiteral("ad") + QChar(0) + QStringLiteral("min");
    {
        CAddCameraDlg add(engine, nullptr);
        add.show();
        setIp(&add, {10, 0, 0, 8});
        child<QLineEdit>(&add, "login")->setText(nul);
        ASSERT_EQ(child<QLineEdit>(&add, "login")->text(), nul);
        clickAndWait(child<CSkinButton>(&add, "addCamera"));
        EXPECT_TRUE(add.isVisible());
        EXPECT_TRUE(child<QLabel>(&add, "nameProblem")->isVisible());
        EXPECT_EQ(child<QLabel>(&add, "nameProblem")->text(), QString::fromLatin1(cameraNotStoredText));
        EXPECT_EQ(stored().count, 1);
        // The engine's table is unchanged as well: still one camera.
        EXPECT_EQ(engine.snapshot()->cameraCount(), 1);
    }
    // A rename together with a refused password is not half applied: the old name stays and no
    // folder exists under the new name.
    CCameraPropertiesDlg door(engine, "Door", 0);
    door.show();
    child<QLineEdit>(&door, "name")->setText("Front door");
    child<QLineEdit>(&door, "password")->setText(nul);
    clickAndWait(child<CSkinButton>(&door, "update"));
    EXPECT_TRUE(door.isVisible());
    // Result 0: the dialog was not accepted.
    EXPECT_EQ(door.result(), 0);
    EXPECT_TRUE(child<QLabel>(&door, "nameProblem")->isVisible());
    EXPECT_EQ(child<QLabel>(&door, "nameProblem")->text(), QString::fromLatin1(cameraNotStoredText));
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Door"});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "video" / "Front door"));
}

// The database hangs (a stalled disk) while a camera is added and another
// renamed: the window's thread stays free (a timer keeps firing), the
// dialogs wait with their action buttons disabled (a second click adds
// nothing), and when the database returns the changes are in place and
// each dialog closes. A dialog closed meanwhile hears nothing.
TEST_F(CameraDialogsTest, AHungDatabaseKeepsTheDialogsWaitingNotTheWindow)
{
    makeFolder({{"Door", 1, "101"}});
    // Arming holds back the database's writes until release is called.
    HungDatabase database(engine);
    database.arm();
    // A 10 ms timer counts ticks; at least 20 over the 500 ms wait shows the window's event loop
    // kept running.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);

    // This dialog starts an add with the taken name "Door" and is deleted while the database
    // hangs. Later checks show its answer reached neither it nor the other dialog.
    auto* gone = new CAddCameraDlg(engine, nullptr);
    child<QLineEdit>(gone, "name")->setText("Door");  // taken: its answer would write into the name field
    setIp(gone, {10, 0, 0, 9});
    child<CSkinButton>(gone, "addCamera")->click();
    delete gone;

    CAddCameraDlg add(engine, nullptr);
    add.show();
    setIp(&add, {10, 0, 0, 8});
    auto* addButton = child<CSkinButton>(&add, "addCamera");
    addButton->click();
    CCameraPropertiesDlg door(engine, "Door", 0);
    door.show();
    child<QLineEdit>(&door, "name")->setText("Front door");
    auto* update = child<CSkinButton>(&door, "update");
    update->click();

    // A predicate that is never true makes waitFor just deliver events for the full 500 ms.
    waitFor([] { return false; }, 500);
    EXPECT_GE(ticks, 20);
    // At least one write reached the hung database.
    EXPECT_GE(database.hungWrites(), 1);
    EXPECT_FALSE(addButton->isEnabled());
    EXPECT_FALSE(update->isEnabled());
    addButton->click();  // disabled: no second add
    // Nor does Escape, Close or the window's own close end a dialog whose
    // answer is on its way: the answer finishes the change (grid, motion).
    add.reject();
    add.close();
    door.close();  // Escape's way too: it resets the flips and closes
    EXPECT_TRUE(add.isVisible());
    EXPECT_TRUE(door.isVisible());
    // While the writes hang, the engine still shows only Door under its old name.
    ASSERT_EQ(engine.snapshot()->cameraCount(), 1);
    EXPECT_EQ(engine.snapshot()->camera(0)->name, "Door");

    // Once both buttons are enabled again, both answers have come back.
    database.release();
    ASSERT_TRUE(waitFor([&] { return addButton->isEnabled() && update->isEnabled(); }));
    EXPECT_EQ(add.result(), 1);
    EXPECT_EQ(door.result(), 1);
    // The name field still holds "Camera 2", not the uniqueness text that the deleted dialog's
    // refusal would have written.
    EXPECT_EQ(child<QLineEdit>(&add, "name")->text(), "Camera 2");
    // Door's row now carries its new name and Camera 2 was added once. The second click and the
    // deleted dialog's "Door" added nothing.
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Front door", "Camera 2"}));
    ASSERT_EQ(engine.snapshot()->cameraCount(), 2);
    EXPECT_EQ(engine.snapshot()->camera(0)->name, "Front door");
    EXPECT_EQ(engine.snapshot()->camera(1)->name, "Camera 2");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "video" / "Front door"));
}

TEST_F(CameraDialogsTest, PropertiesEditTheRtspSettingsOfRtspCamerasOnly)
{
    makeFolder({{"Door", 1, "101"}});
    const RtspSettings first{"/Streaming/Channels/101", "/Streaming/Channels/102", true};
    // Port 8554, a login with an apostrophe and a password with a comma are shown and kept
    // unchanged below.
    ASSERT_TRUE(CameraDatabase(folder.path()).insertCamera("Gate", "10.0.0.7", "8554", "ad'min", "p,w", "2000", first));
    engine.loadCameraTable();

    // Nothing shown sticks out of the dialog or into the motion section.
    auto fits = [](CCameraPropertiesDlg& dlg) {
        const QRect motion = child<QWidget>(&dlg, "motionFields")->geometry();
        EXPECT_TRUE(dlg.rect().contains(motion));
        for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w->isHidden() || w->objectName() == "motionFields") continue;
            EXPECT_TRUE(dlg.rect().contains(w->geometry())) << w->objectName().toStdString();
            EXPECT_FALSE(motion.intersects(w->geometry())) << w->objectName().toStdString();
        }
    };
    {
        CCameraPropertiesDlg door(engine, "Door", 0);
        EXPECT_FALSE(rtspFieldsShown(&door));
        fits(door);
    }
    {
        CCameraPropertiesDlg gate(engine, "Gate", 1);
        EXPECT_TRUE(rtspFieldsShown(&gate));
        fits(gate);
        EXPECT_EQ(child<QLineEdit>(&gate, "rtspMainPath")->text(), "/Streaming/Channels/101");
        EXPECT_EQ(child<QLineEdit>(&gate, "rtspSubPath")->text(), "/Streaming/Channels/102");
        EXPECT_TRUE(child<QRadioButton>(&gate, "rtspUdp")->isChecked());
        EXPECT_EQ(child<QLineEdit>(&gate, "port")->text(), "8554");
        EXPECT_EQ(child<QLineEdit>(&gate, "login")->text(), "ad'min");
        const QRect last = child<QWidget>(&gate, "rtspUdp")->geometry();
        EXPECT_GT(child<CSkinButton>(&gate, "update")->geometry().top(), last.bottom());
        // The RTSP rows sit below the flip checkboxes and above the update button.
        EXPECT_GT(last.top(), child<QCheckBox>(&gate, "flipVertical")->geometry().bottom());

        // Refused with the reason; nothing stored.
        enterRtsp(&gate, "h264", "", false);
        clickAndWait(child<CSkinButton>(&gate, "update"));
        EXPECT_EQ(child<QLabel>(&gate, "rtspProblem")->text(), rtspMainPathSlashText);
        EXPECT_EQ(stored().rtsp[1], first);

        // A name with a comma, port 10554, a new path and TCP are all stored with one update.
        child<QLineEdit>(&gate, "name")->setText("Gate, west");
        child<QLineEdit>(&gate, "port")->setText("10554");
        enterRtsp(&gate, "/h264/ch1/main/av_stream", "", false);
        clickAndWait(child<CSkinButton>(&gate, "update"));
        EXPECT_EQ(gate.result(), 1);
    }
    const RtspSettings second{"/h264/ch1/main/av_stream", "", false};
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Door", "Gate, west"}));
    EXPECT_EQ(stored().rtsp[1], second);
    EXPECT_EQ(stored().address[1], "10.0.0.7:10554");
    EXPECT_EQ(stored().login[1], "ad'min");

    // Opened again, it shows what was stored.
    CCameraPropertiesDlg again(engine, "Gate, west", 1);
    EXPECT_EQ(child<QLineEdit>(&again, "rtspMainPath")->text(), "/h264/ch1/main/av_stream");
    EXPECT_EQ(child<QLineEdit>(&again, "rtspSubPath")->text(), "");
    EXPECT_TRUE(child<QRadioButton>(&again, "rtspTcp")->isChecked());
}

TEST_F(CameraDialogsTest, MissingRtspSettingsAreEnteredInTheProperties)
{
    makeFolder({{"Door", 1, "101"}});
    // Inserted with no RTSP settings, the engine marks the row's problem as missing settings.
    CameraDatabase(folder.path()).insertCamera("Gate", "10.0.0.7", "554", "", "", "2000");
    engine.loadCameraTable();
    ASSERT_EQ(engine.snapshot()->camera(1)->problem, "RTSP settings are missing");

    CCameraPropertiesDlg gate(engine, "Gate", 1);
    EXPECT_TRUE(rtspFieldsShown(&gate));
    EXPECT_EQ(child<QLineEdit>(&gate, "rtspMainPath")->text(), "");
    EXPECT_TRUE(child<QRadioButton>(&gate, "rtspTcp")->isChecked());
    enterRtsp(&gate, "/live", "", false);
    clickAndWait(child<CSkinButton>(&gate, "update"));
    EXPECT_EQ(gate.result(), 1);
    EXPECT_EQ(stored().rtsp[1], (RtspSettings{"/live", "", false}));
    // Storing the settings clears the engine's problem for that row.
    EXPECT_EQ(engine.snapshot()->camera(1)->problem, "");
}

// The motion section stores through the dialog's storeMotion: only what
// changed, only after the camera's row, and a refusal keeps the dialog open.
class MotionPropertiesTest : public CameraDialogsTest {
protected:
    // One call the dialog made to store motion settings: the slot and the settings passed.
    struct Stored {
        int slot;
        MotionSettings settings;
    };
    // Replaces the dialog's storeMotion so it records each call and returns the given answer.
    // Calling it again changes the answer for later updates.
    void useStore(CCameraPropertiesDlg& dlg, CameraChange answer)
    {
        dlg.storeMotion = [this, answer](int slot, const MotionSettings& settings) {
            stores.push_back({slot, settings});
            return answer;
        };
    }
    static MotionFields* motion(QWidget* dlg) { return child<MotionFields>(dlg, "motionFields"); }
    std::vector<Stored> stores;
};

TEST_F(MotionPropertiesTest, StoresChangedSettingsOnly)
{
    makeFolder({{"Door", 1, "101"}, {"Hall", 1, "101"}});
    {
        CCameraPropertiesDlg dlg(engine, "Hall", 1);
        useStore(dlg, CameraChange::Done);
        // An unchanged update is accepted without any call to storeMotion.
        EXPECT_EQ(motion(&dlg)->settings(), MotionSettings{});  // what the snapshot holds
        clickAndWait(child<CSkinButton>(&dlg, "update"));
        EXPECT_EQ(dlg.result(), 1);
        EXPECT_TRUE(stores.empty());
    }
    CCameraPropertiesDlg dlg(engine, "Hall", 1);
    useStore(dlg, CameraChange::Done);
    MotionFields* fields = motion(&dlg);
    fields->detect->click();
    fields->sensitivity->setValue(80);
    // The clear button leaves the zone equal to a default-constructed MotionZone, as the expected
    // value shows.
    fields->clear->click();
    fields->postSeconds->setValue(45);
    fields->recordOnMotion->click();
    clickAndWait(child<CSkinButton>(&dlg, "update"));
    EXPECT_EQ(dlg.result(), 1);
    MotionSettings expected;
    expected.detect = true;
    expected.sensitivity = 80;
    expected.zone = MotionZone();
    expected.postSeconds = 45;
    expected.recordOnMotion = true;
    // All five changes arrive in a single call, for slot 1.
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].slot, 1);
    EXPECT_EQ(stores[0].settings, expected);
}

TEST_F(MotionPropertiesTest, NotStoredKeepsTheDialogOpenAndTellsIt)
{
    makeFolder({{"Door", 1, "101"}});
    CCameraPropertiesDlg dlg(engine, "Door", 0);
    dlg.show();
    useStore(dlg, CameraChange::NotStored);
    // A rename with it: the row is stored first, so the motion settings go
    // under the camera's new name.
    child<QLineEdit>(&dlg, "name")->setText("Front door");
    motion(&dlg)->detect->click();
    clickAndWait(child<CSkinButton>(&dlg, "update"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), 0);
    EXPECT_FALSE(motion(&dlg)->problem->isHidden());
    EXPECT_EQ(motion(&dlg)->problem->text(), QString::fromLatin1(motionNotStoredText));
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Front door"});
    ASSERT_EQ(stores.size(), 1u);

    // Tried again, it goes on from the stored row: no "name in use" of its own old self.
    useStore(dlg, CameraChange::Done);
    clickAndWait(child<CSkinButton>(&dlg, "update"));
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Front door"});
    ASSERT_EQ(stores.size(), 2u);
    EXPECT_TRUE(stores[1].settings.detect);
}

TEST_F(MotionPropertiesTest, ValuesOutOfRangeAreRefusedBeforeAnythingIsStored)
{
    makeFolder({{"Door", 1, "101"}});
    CCameraPropertiesDlg dlg(engine, "Door", 0);
    dlg.show();
    useStore(dlg, CameraChange::Done);
    child<QLineEdit>(&dlg, "name")->setText("Front door");
    // One second past the pre-record maximum is refused before anything is stored: no storeMotion
    // call and no rename.
    motion(&dlg)->preSeconds->setValue(maxPreRecordSeconds + 1);
    clickAndWait(child<CSkinButton>(&dlg, "update"));
    EXPECT_TRUE(dlg.isVisible());
    // The text shown is exactly what motionSettingsProblem gives for the dialog's current
    // settings.
    EXPECT_EQ(motion(&dlg)->problem->text().toStdString(), motionSettingsProblem(motion(&dlg)->settings()));
    EXPECT_FALSE(motion(&dlg)->problem->text().isEmpty());
    EXPECT_TRUE(stores.empty());
    EXPECT_EQ(storedNames(), std::vector<std::string>{"Door"});
}

TEST_F(MotionPropertiesTest, NotesAndMirroringFollowTheDialog)
{
    makeFolder({{"Door", 1, "101"}});
    ASSERT_TRUE(CameraDatabase(folder.path()).insertCamera("Gate", "10.0.0.7", "554", "", "", "2000",
                                                           RtspSettings{"/main", "", false}));
    engine.loadCameraTable();
    {
        CCameraPropertiesDlg door(engine, "Door", 0);
        // A type 101 camera shows no notes.
        EXPECT_TRUE(motion(&door)->notes->isHidden());
        // The zone is the camera's own picture: mirrored with the pane.
        const QRect first = motion(&door)->zone->cellRect(0, 0);
        child<QCheckBox>(&door, "flipHorizontal")->click();
        // Ticking horizontal flip moves cell (0, 0) to the right, mirroring the zone the way the
        // pane is mirrored.
        EXPECT_GT(motion(&door)->zone->cellRect(0, 0).left(), first.left());
        child<CSkinButton>(&door, "close")->click();
    }
    CCameraPropertiesDlg gate(engine, "Gate", 1);
    MotionFields* fields = motion(&gate);
    EXPECT_FALSE(fields->notes->isHidden());
    // An RTSP camera with no sub path shows the key-frames note. A sub path hides it, and blanks
    // alone count as none.
    EXPECT_EQ(fields->notes->text(), QString::fromLatin1(keyFramesOnlyText));
    child<QLineEdit>(&gate, "rtspSubPath")->setText("/sub");
    EXPECT_TRUE(fields->notes->isHidden());
    child<QLineEdit>(&gate, "rtspSubPath")->setText(" ");
    EXPECT_FALSE(fields->notes->isHidden());
}

// A row that cannot be served says so over its pane at once, and in one
// message box; the window and the other cameras carry on.
TEST_F(CameraDialogsTest, UnusableRowsAreOfflineOverTheirPanes)
{
    // The middle field of each row is its port (Door shows port 1 below). Odd has an unknown
    // model, and Gate is type 2000 with no RTSP settings.
    makeFolder({{"Door", 1, "101"}, {"Odd", 1, "4242"}, {"Gate", 554, "2000"}});
    openMain();
    // Silence alone would take ten minutes, so offline text within the 3-second wait must come
    // from the row's problem.
    main->grid().setOfflineAfter(10 * 60 * 1000);  // silence alone would take ten minutes
    engine.connectAllCameras();
    auto paneText = [&](int pane) { return main->findChild<CCameraViews*>(QStringLiteral("pane%1").arg(pane))->offlineText(); };
    ASSERT_TRUE(waitFor([&] { return !paneText(1).isEmpty() && !paneText(2).isEmpty(); }, 3000));
    EXPECT_EQ(paneText(1), "Odd\noffline: unknown camera model 4242");
    EXPECT_EQ(paneText(2), "Gate\noffline: RTSP settings are missing");
    EXPECT_TRUE(paneText(0).isEmpty());
    EXPECT_TRUE(slotRunning(engine, 0));

    QStringList boxes;
    for (auto* box : main->findChildren<QMessageBox*>("messageBox")) boxes << box->text();
    // Sorted, so the comparison does not depend on the order the boxes were opened in.
    boxes.sort();
    EXPECT_EQ(boxes, (QStringList{"Camera Gate: RTSP settings are missing", "Camera Odd: unknown camera model 4242"}));

    // Switched off, the pane is black on purpose and says nothing.
    SettingsValues settings = engine.snapshot()->settings;
    // Turning off slot 1's monitor clears its offline text.
    settings.monitorEnabled[1] = 0;
    engine.changeSettings(settings);
    EXPECT_TRUE(waitFor([&] { return paneText(1).isEmpty(); }, 3000));
}

TEST_F(CameraDialogsTest, AddCameraButtonDoesNothingWithSixteenCameras)
{
    std::vector<FolderCamera> sixteen;
    for (int i = 0; i < 16; ++i) sixteen.push_back({"Cam" + std::to_string(i), 1, "101"});
    makeFolder(sixteen);
    openMain();
    bool opened = false;
    // The timer sees any modal dialog the click opens and closes it, so the test can neither hang
    // nor miss it.
    QTimer::singleShot(0, [&opened] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened = true;
            d->done(0);
        }
    });
    main->findChild<CSkinButton*>("addCamera")->click();
    // If the click opened nothing modal, the timer fires here instead and finds no dialog.
    QApplication::processEvents();
    EXPECT_FALSE(opened);
}

TEST_F(CameraDialogsTest, PropertiesShowTheHostAsStored)
{
    makeFolder({{"Door", 1, "101"}});
    CameraDatabase(folder.path()).insertCamera("Gate", "gate.example.org", "81", "a", "b", "101");
    engine.loadCameraTable();

    CCameraPropertiesDlg ip(engine, "Door", 0);
    EXPECT_EQ(child<IpAddressEdit>(&ip, "ipAddress")->text(), "127.0.0.1");
    EXPECT_TRUE(child<IpAddressEdit>(&ip, "ipAddress")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(&ip, "domain")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&ip, "port")->text(), "1");

    CCameraPropertiesDlg domain(engine, "Gate", 1);
    EXPECT_EQ(child<QLineEdit>(&domain, "domain")->text(), "gate.example.org");
    EXPECT_TRUE(child<QLineEdit>(&domain, "domain")->isEnabled());
    EXPECT_FALSE(child<IpAddressEdit>(&domain, "ipAddress")->isEnabled());
    EXPECT_EQ(child<IpAddressEdit>(&domain, "ipAddress")->text(), "0.0.0.0");
    EXPECT_EQ(child<QLineEdit>(&domain, "name")->text(), "Gate");
    EXPECT_EQ(child<QLineEdit>(&domain, "login")->text(), "a");
    EXPECT_EQ(child<QLineEdit>(&domain, "password")->text(), "b");
}

TEST_F(CameraDialogsTest, LoginChangeKeepsTheWorkerAndAPortChangeReconnects)
{
    makeFolder({{"Door", 1, "101"}, {"Hall", 1, "101"}});
    engine.connectAllCameras();
    ASSERT_TRUE(waitFor([&] { return slotRunning(engine, 0); }));

    CCameraPropertiesDlg login(engine, "Door", 0);
    child<QLineEdit>(&login, "login")->setText("admin");
    clickAndWait(child<CSkinButton>(&login, "update"));
    EXPECT_EQ(login.result(), 1);
    EXPECT_EQ(stored().login[0], "admin");
    // No restart: the connection runs on; the table holds the new login
    // for the next connection.
    EXPECT_TRUE(slotRunning(engine, 0));
    EXPECT_EQ(engine.snapshot()->camera(0)->entry.login, "admin");

    CCameraPropertiesDlg port(engine, "Door", 0);
    child<QLineEdit>(&port, "port")->setText("2");
    clickAndWait(child<CSkinButton>(&port, "update"));
    // Port 1 became 2, and the engine's entry follows the stored row.
    EXPECT_EQ(stored().address[0], "127.0.0.1:2");
    // Reloaded, and the slot reconnects with its new row.
    EXPECT_EQ(engine.snapshot()->camera(0)->entry.address, "127.0.0.1:2");
    // The dialog showed the table's login, so that is what went back.
    EXPECT_EQ(engine.snapshot()->camera(0)->entry.login, stored().login[0]);
    EXPECT_TRUE(waitFor([&] { return slotRunning(engine, 0); }));
}

TEST_F(CameraDialogsTest, FlipsActAtOnceUpdateStoresThemCloseResetsThem)
{
    makeFolder({{"Door", 1, "101"}});
    {
        CCameraPropertiesDlg dlg(engine, "Door", 0);
        child<QCheckBox>(&dlg, "flipHorizontal")->click();
        // Ticking the checkbox changes the slot's live flips at once, before Update.
        EXPECT_EQ(flips(), (SlotFlips{true, false}));
        clickAndWait(child<CSkinButton>(&dlg, "update"));
    }
    EXPECT_EQ(stored().flipHorizontal[0], 1);
    EXPECT_EQ(stored().flipVertical[0], 0);

    CCameraPropertiesDlg dlg(engine, "Door", 0);
    EXPECT_TRUE(child<QCheckBox>(&dlg, "flipHorizontal")->isChecked());
    child<QCheckBox>(&dlg, "flipVertical")->click();
    EXPECT_EQ(flips(), (SlotFlips{true, true}));
    child<CSkinButton>(&dlg, "close")->click();
    // Close gives result 2 and puts the live flips back to none, even though the database still
    // holds the horizontal flip.
    EXPECT_EQ(dlg.result(), 2);
    EXPECT_EQ(flips(), (SlotFlips{false, false}));
    // The database keeps what Update stored.
    EXPECT_EQ(stored().flipHorizontal[0], 1);
    EXPECT_EQ(stored().flipVertical[0], 0);
}

TEST_F(CameraDialogsTest, RenameGetsItsFolderAndUnsafeOrTakenNamesAreRefused)
{
    makeFolder({{"Door", 1, "101"}, {"Hall", 1, "101"}});
    CCameraPropertiesDlg dlg(engine, "Door", 0);
    // "../x" and "." cannot be folder names, so both show the name problem.
    for (const char* bad : {"../x", "."}) {
        child<QLineEdit>(&dlg, "name")->setText(QString::fromLatin1(bad));
        clickAndWait(child<CSkinButton>(&dlg, "update"));
        EXPECT_FALSE(child<QLabel>(&dlg, "nameProblem")->isHidden()) << bad;
    }
    child<QLineEdit>(&dlg, "name")->setText("Hall");
    clickAndWait(child<CSkinButton>(&dlg, "update"));
    // "Hall" is taken, so the name field shows the uniqueness text and nothing is renamed.
    EXPECT_EQ(child<QLineEdit>(&dlg, "name")->text(), nameNotUniqueText);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Door", "Hall"}));

    child<QLineEdit>(&dlg, "name")->setText("Front Door");
    clickAndWait(child<CSkinButton>(&dlg, "update"));
    EXPECT_EQ(dlg.result(), 1);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Front Door", "Hall"}));
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "video" / "Front Door"));
    // The list offers the new name, and removing it removes the row.
    EXPECT_EQ(engine.snapshot()->camera(0)->name, "Front Door");
    CCameraListDlg list(engine, nullptr);
    ASSERT_EQ(list.list()->count(), 2);
    EXPECT_EQ(list.list()->item(0)->text(), "Front Door");
    // The list starts on row 0, now "Front Door", so Remove deletes that row.
    clickAndWait(child<CSkinButton>(&list, "removeCamera"));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"Hall"}));
}

TEST_F(CameraDialogsTest, RemoveUntilNoCameraIsLeft)
{
    makeFolder({{"Door", 1, "101"}, {"Hall", 1, "101"}, {"Yard", 1, "101"}});
    openMain();
    engine.connectAllCameras();

    // The list opens modally from the main window's cameras button; all of this runs inside it.
    whenOpen<CCameraListDlg>([this](CCameraListDlg* list) {
        QListWidget* rows = child<QListWidget>(list, "cameraList");
        ASSERT_EQ(rows->count(), 3);
        EXPECT_EQ(rows->currentRow(), 0);
        // Removing Hall, the middle row, moves Yard from slot 2 to slot 1. Yard reconnects there,
        // slot 2 goes idle and the grid is rebuilt for two.
        rows->setCurrentRow(1);
        clickAndWait(child<CSkinButton>(list, "removeCamera"));
        EXPECT_EQ(rows->count(), 2);
        EXPECT_EQ(rows->item(1)->text(), "Yard");
        ASSERT_EQ(engine.snapshot()->cameraCount(), 2);
        EXPECT_EQ(engine.snapshot()->camera(1)->name, "Yard");
        // Yard moved to slot 1 and reconnects there; slot 2 has no camera.
        EXPECT_TRUE(waitFor([&] { return slotRunning(engine, 1); }));
        EXPECT_TRUE(waitFor([&] { return slotIdle(engine, 2); }));
        GridShape two;
        ASSERT_TRUE(computeGridShape(2, two));
        EXPECT_EQ(main->grid().builtShape(), two);

        clickAndWait(child<CSkinButton>(list, "removeCamera"));
        clickAndWait(child<CSkinButton>(list, "removeCamera"));
        EXPECT_EQ(rows->count(), 0);
        // A fourth Remove on the empty list changes nothing.
        clickAndWait(child<CSkinButton>(list, "removeCamera"));  // nothing left: nothing happens
        child<CSkinButton>(list, "close")->click();
    });
    main->findChild<CSkinButton*>("cameras")->click();

    EXPECT_EQ(engine.snapshot()->cameraCount(), 0);
    EXPECT_EQ(stored().count, 0);
    EXPECT_TRUE(waitFor([&] {
        for (int slot = 0; slot < 3; ++slot)
            if (!slotIdle(engine, slot)) return false;
        return true;
    }));
    // Every slot that had a camera shows black at its centre once it is idle.
    for (int slot = 0; slot < 3; ++slot) {
        const QImage pane = engine.paneImage(slot);
        ASSERT_FALSE(pane.isNull());
        EXPECT_EQ(pane.pixel(pane.width() / 2, pane.height() / 2), qRgb(0, 0, 0)) << slot;
    }
}

TEST_F(CameraDialogsTest, ListOpensThePropertiesOfTheSelectedRowAndEvensTheLayout)
{
    makeFolder({{"Door", 1, "101"}, {"Hall", 1, "101"}, {"Yard", 1, "101"}});
    openMain();
    main->show();
    // Magnifying pane 0 hides the others; Adjust Layout brings pane 1 back.
    main->grid().magnifyOrRestore(0);
    ASSERT_TRUE(main->findChild<QWidget*>("pane1")->isHidden());

    CCameraListDlg list(engine, main.get(), main.get());
    EXPECT_EQ(list.list()->count(), 3);
    list.list()->setCurrentRow(2);
    // The properties dialog opens for the selected row, Yard at row 2, and the selection is still
    // there after it closes.
    whenOpen<CCameraPropertiesDlg>([](CCameraPropertiesDlg* properties) {
        EXPECT_EQ(child<QLineEdit>(properties, "name")->text(), "Yard");
        child<CSkinButton>(properties, "close")->click();
    });
    child<CSkinButton>(&list, "properties")->click();
    EXPECT_EQ(list.list()->currentRow(), 2);

    child<CSkinButton>(&list, "adjustLayout")->click();
    EXPECT_FALSE(main->findChild<QWidget*>("pane1")->isHidden());
}

}  // namespace

// The offscreen platform is set only when none is given, and before QApplication is constructed,
// because the platform is chosen at that point.
int main(int argc, char** argv)
{
    // Test discovery runs the binary outside ctest's environment too.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
