#pragma once
// The main window: every control is a setting, and the window owns all program state.
// Handlers live with their subsystem: app/ (life cycle, layout), capture/, pictures/, sound/.
#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "capture/atom_table.h"
#include "platform/services.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTimer;
class IniFile;
class StatusBar;
class TForm4;
class TForm5;

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // args: the command line (args[0] is the program); exePath: the executable's full path,
    // whose name + "_ユーザー設定.ini" is the settings file. Construction runs the start-up.
    TForm1(Services& services, QStringList args, QString exePath, QWidget* parent = nullptr);
    ~TForm1() override;

    QString settingsPath() const;

    // ---- controls (object names are these names) ----
    QGroupBox* GroupBox1 = nullptr;
    QPushButton* btn_Folder = nullptr;
    QLabel* lbl_Folder = nullptr;
    QPushButton* btn_OpenFolder = nullptr;
    QListWidget* lb_PicList = nullptr;
    QLabel* lbl_Size = nullptr;
    QPushButton* btnPrint = nullptr;
    QCheckBox* chk_Capa = nullptr;
    QLineEdit* edt_Capa = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label3 = nullptr;
    QRadioButton* rdo1 = nullptr;
    QRadioButton* rdo2 = nullptr;
    QPushButton* btn_Editor = nullptr;
    QLabel* lbl_Editor = nullptr;

    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cb_PNGorJPG = nullptr;

    QGroupBox* GroupBox5 = nullptr;
    QCheckBox* chk_Sound = nullptr;
    QComboBox* cmb_Sound = nullptr;
    QPushButton* btn_Play = nullptr;

    QGroupBox* GroupBox2 = nullptr;
    QPushButton* btn_SetRect = nullptr;
    QPushButton* btn_ShotRect = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* lbl_X = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* lbl_W = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* lbl_Y = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* lbl_H = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* cb_KeyAdd1 = nullptr;
    QComboBox* cb_Key1 = nullptr;
    QCheckBox* cb_Key1_ToClipboard = nullptr;
    QCheckBox* chk_Timer = nullptr;
    QComboBox* cb_Timer = nullptr;
    QLabel* lbl_Timer = nullptr;

    QGroupBox* GroupBox4 = nullptr;
    QPushButton* btn_Capture = nullptr;
    QPushButton* btn_Capture3 = nullptr;
    QPushButton* btn_Capture10 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cb_KeyAdd2 = nullptr;
    QComboBox* cb_Key2 = nullptr;
    QCheckBox* cb_Key2_ToClipboard = nullptr;

    QGroupBox* GroupBox6 = nullptr;
    QCheckBox* cb_AutoExec = nullptr;

    StatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* tm_Min = nullptr;
    TForm5* Form5 = nullptr;  // the print dialog, hidden until "印刷"

    // ---- state ----
    QString sImageSaveDir;
    QStringList slPNGJPG;
    int RegistHotKeyID1 = 0;
    int RegistHotKeyID2 = 0;
    int iTimerMin = 0;
    QString tTxtScshoType;
    bool blTimerSecMode = false;
    int int_cb_KeyAdd1 = 0;
    int int_cb_Key1 = 0;
    int int_cb_KeyAdd2 = 0;
    int int_cb_Key2 = 0;
    bool blPlaySound = false;
    int intCaptureTimer = 0;
    qint64 FTotalSize = 0;
    QStringList slMP3;
    int iRndSnd_0 = 0;
    int iRndSnd_1 = 0;
    int iRndSnd_2 = 0;
    int iRndSnd_3 = 0;
    int iMp3Cnt = 0;
    QList<int> aryData;
    int iCapLeft = 0;
    int iCapTop = 0;
    int iCapWidth = 0;
    int iCapHeight = 0;
    bool chF2RND = false;
    bool chF2RND1 = false;
    bool chF2RND2 = false;
    bool chF2RND3 = false;
    QString sPrintFileName;
    QString sEditorAppPath;

    // ---- life cycle (app/form1.cpp) ----
    void FormCreate();
    void tm_MinTimer();
    void cb_AutoExecClick();  // app/autostart.cpp
    // Runs a handler; a failure of an outside operation ends it and shows one error box.
    void runHandler(const std::function<void()>& handler);
    // Shows a failure in the error box; during start-up the same text is shown only once.
    void reportError(const QString& text);

    // ---- hints and status bar (app/layout.cpp) ----
    static QString hintOf(const QWidget* widget);
    void ShowHintInStatusBar(const QString& hint);

    // ---- capture (capture/) ----
    void CapSave();
    void btn_ShotRectClick();
    void cb_PNGorJPGChange();
    void cb_Key1_ToClipboardClick();
    void cb_Key2_ToClipboardClick();
    void chk_TimerClick();
    void cb_TimerChange();
    void lbl_TimerMouseDown(Qt::MouseButton button);
    void Timer1Timer();
    void SetHotKey1();
    void SetHotKey2();
    void CheckKeySettings();
    void cb_KeyAdd1Change();
    void cb_KeyAdd2Change();
    void WMHotKey(int id);
    void btn_SetRectClick();
    void CropCapSave();
    void btn_CaptureClick();
    void btn_Capture3Click();
    void btn_Capture10Click();

    // ---- pictures (pictures/) ----
    void CountImages();
    int FileSearch(const QString& SearchDir, const QString& SearchName);
    void btn_FolderClick();
    void btn_OpenFolderClick();
    void btnPrintClick();
    // The size cap (pictures/size_cap.cpp).
    void CalcFolderSizeAndDelete();
    void DeleteToRecycleBin(const QString& path);
    void chk_CapaClick();
    void edt_CapaExit();
    void edt_CapaMouseLeave();
    // The list actions and the editor choice (pictures/list_actions.cpp, pictures/editor_choice.cpp).
    void lb_PicListDblClick();
    void lb_PicListMouseDown(Qt::MouseButton button);
    void rdo1Click();
    void RadioEditorSettings();
    void btn_EditorClick();

    // ---- capture sound (sound/) ----
    TForm4* Form4 = nullptr;  // the random-sound dialog, owned by this window
    int FileSearchMP3(const QString& SearchDir, const QString& SearchName);
    void chk_SoundClick();
    void cmb_SoundChange();
    void btn_PlayClick();
    void btn_PlayMouseUp(Qt::MouseButton Button);
    void playSound();
    void proc_PlaySound();
    void RndSetting();
    void RndSound();

    // Full path of a picture list item.
    QString picturePath(const QString& item) const;
    // The save folder can be used: two characters or more and an existing folder.
    bool saveFolderUsable() const;
    // The range of the desktop picture, clipped to it; null when nothing is left. The cut reads
    // the desktop picture: keep that alive while the cut is used.
    static QImage cutPicture(const QImage& desktop, int left, int top, int width, int height);

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void setHints();
    void wireHandlers();
    void wirePictureActions();
    void fillLists();
    void applyStoredSettings(const IniFile& ini);
    void applyTimerInterval();
    bool fixedRangeSet() const;
    void stopTimedCapture();
    void showRange();
    // The shared capture steps: the grab, the cut and the saving steps.
    QImage grabDesktop();
    void savePicture(const QImage& cut, bool toClipboard);
    // Opens the settings file, lets change() set keys, and writes it at once.
    void writeSettings(const std::function<void(IniFile&)>& change);
    // Minimises and hides the window, waits, runs the capture, and brings the window back.
    void runOffScreen(const std::function<void()>& capture);
    void delayedCapture(int ms);
    void showWithoutActivating();
    void releaseHotKeys();
    // One hot key's objects: its lists, copies, id field, atom name and settings keys.
    struct HotKeySlot;
    HotKeySlot slot(int pair);
    void setHotKey(int pair);
    void hotKeyPairChanged(int pair);
    void wireSoundHandlers();
    void fillMp3Sounds();
    void createRandomSoundDialog();

    Services& services_;
    QStringList args_;
    QString exePath_;
    QString lastHint_;
    AtomTable atoms_;
    // Start-up may run several handlers that fail on one cause (an unwritable settings file).
    bool startingUp_ = false;
    QStringList startupErrors_;
};

bool IsFolder(const QString& path);
