// The mouse on the picture list: a double click opens a picture in the desktop's viewer, a right
// click copies the picture under the pointer to the clipboard, Shift + right click opens it for
// editing.
#include <QCheckBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include "app/event_hook.h"
#include "app/unit1.h"
#include "platform/errors.h"

namespace {

const QString kNoEditor = QStringLiteral("指定されたShift+右クリック用アプリが存在しません");

int selectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.first());
}

// Decoded first, so a picture that cannot be read leaves the clipboard as it was.
void copyPictureToClipboard(const QString& path, Clipboard& clipboard) {
    const QFileInfo file(path);
    if (!file.isFile()) return;
    const QString extension = file.suffix().toLower();
    if (extension != QLatin1String("png") && extension != QLatin1String("jpg")) return;
    QImageReader reader(path, extension == QLatin1String("png") ? "png" : "jpeg");
    const QImage picture = reader.read();
    if (picture.isNull())
        throw PlatformError(QStringLiteral("画像を読み込めません: %1\n%2").arg(path, reader.errorString()));
    clipboard.setImage(picture);
}

// "ペイント" is the desktop's basic editor; otherwise the picked program, while it is there.
std::optional<QString> editorFor(bool paint, const QString& picked, PictureEditorLocator& editors) {
    if (paint) return editors.basicEditor();
    if (QFileInfo(picked).isFile()) return picked;
    return std::nullopt;
}

}  // namespace

void TForm1::wirePictureActions() {
    const auto handle = [this](auto action) { runHandler(action); };
    connect(chk_Capa, &QCheckBox::toggled, this, [=, this] { handle([this] { chk_CapaClick(); }); });
    // Only the button that becomes checked runs the handler, as with a click.
    for (QRadioButton* radio : {rdo1, rdo2})
        connect(radio, &QRadioButton::toggled, this, [=, this](bool checked) {
            if (checked) handle([this] { rdo1Click(); });
        });
    connect(btn_Editor, &QPushButton::clicked, this, [=, this] { handle([this] { btn_EditorClick(); }); });

    new EventHook(edt_Capa, [=, this](QEvent* event) {
        if (!edt_Capa->isEnabled()) return false;
        if (event->type() == QEvent::FocusOut) {
            // Leaving the field, not the window losing focus to a box or another program.
            const Qt::FocusReason why = static_cast<QFocusEvent*>(event)->reason();
            if (why != Qt::ActiveWindowFocusReason && why != Qt::PopupFocusReason)
                handle([this] { edt_CapaExit(); });
        } else if (event->type() == QEvent::Leave) {
            handle([this] { edt_CapaMouseLeave(); });
        }
        return false;
    });

    new EventHook(lb_PicList->viewport(), [=, this](QEvent* event) {
        const auto type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick) return false;
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (button == Qt::LeftButton) {
            // The first click has selected the item; the list handles the left button itself.
            if (type == QEvent::MouseButtonDblClick) handle([this] { lb_PicListDblClick(); });
            return false;
        }
        // Other buttons select nothing by themselves: the handler picks the item under the pointer.
        handle([=, this] { lb_PicListMouseDown(button); });
        return true;
    });
}

void TForm1::lb_PicListDblClick() {
    const int row = selectedRow(lb_PicList);
    if (row < 0) return;
    const QString path = picturePath(lb_PicList->item(row)->text());
    if (!QFileInfo(path).isFile()) return;
    services_.shell->openFile(QFileInfo(path).absoluteFilePath());
}

void TForm1::lb_PicListMouseDown(Qt::MouseButton button) {
    if (button != Qt::RightButton || selectedRow(lb_PicList) < 0) return;
    // Where the pointer is now, as the window system says; the event's own position is not used.
    QWidget* area = lb_PicList->viewport();
    const QPoint at = area->mapFromGlobal(services_.input->cursorPos());
    if (area->rect().contains(at))
        if (QListWidgetItem* under = lb_PicList->itemAt(at)) lb_PicList->setCurrentItem(under);
    const QString path = picturePath(lb_PicList->item(selectedRow(lb_PicList))->text());

    if (!services_.input->shiftDown()) {
        copyPictureToClipboard(path, *services_.clipboard);
        return;
    }
    const std::optional<QString> editor = editorFor(rdo1->isChecked(), sEditorAppPath, *services_.editors);
    if (!editor) {
        services_.dialogs->showMessage(kNoEditor);
        return;
    }
    // The path as one argument, absolute so no name is ever read as an option.
    const QFileInfo picture(path);
    services_.shell->startProgram(*editor, {picture.absoluteFilePath()}, picture.absolutePath());
}
