#include "TarvSysTray.h"

#include "platform/shell/ShellNotifyIcon.h"
#include "platform/shell/Twips.h"
#include "systray/SysTrayMod.h"
#include "systray/TarvSysTrayIds.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

constexpr int kSizePixels = mesures::px(TarvSysTray::kSizeTwips);
constexpr std::uint32_t kRecordSize = sizeof(win::NOTIFYICONDATAA);
constexpr std::uint32_t kFlags = win::NIF_MESSAGE | win::NIF_ICON | win::NIF_TIP;

std::atomic<int> g_liveObjects{0};

// The control's own window: 32 x 32 pixels whatever size it is given, a picture at design time, invisible
// at run time.
class ControlWindow : public QWidget {
public:
    ControlWindow() {
        ++g_liveObjects;
        resize(kSizePixels, kSizePixels);
    }
    ~ControlWindow() override { --g_liveObjects; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        if (event->size() != QSize(kSizePixels, kSizePixels))
            resize(kSizePixels, kSizePixels);
    }
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xd4, 0xd0, 0xc8));
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.fillRect(QRect(4, 20, 24, 8), QColor(0x00, 0x00, 0x80));
        painter.fillRect(QRect(18, 22, 4, 4), QColor(0xff, 0xd7, 0x00));
        painter.fillRect(QRect(23, 22, 4, 4), QColor(0x00, 0xc0, 0x00));
        painter.drawText(QRect(2, 2, 28, 16), Qt::AlignCenter, QStringLiteral("Tray"));
    }
};

// The longest start of utf8 that fits in size bytes without cutting a character.
QByteArray wholeCharacters(const QByteArray &utf8, qsizetype size) {
    if (utf8.size() <= size)
        return utf8;
    qsizetype cut = size;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

// The tip in its narrow form, 64 bytes of UTF-8: the text before the field's first NUL (cut to 63 bytes at a
// character boundary), that NUL, then what follows it in the field as far as it fits, and blanks to the end.
// A field written by setCaption, or never written, comes back from fromNarrow as it went.
void toNarrow(const QString &field, char *tip) {
    const qsizetype nul = field.indexOf(QChar(0));
    const QByteArray text = (nul < 0 ? field : field.left(nul)).toUtf8();
    QByteArray narrow = wholeCharacters(text, TarvSysTray::kTipLength - 1);
    narrow.append('\0');
    // Past a cut text the field is blanks, as setCaption would have made it.
    if (nul >= 0 && narrow.size() == text.size() + 1)
        narrow.append(wholeCharacters(field.mid(nul + 1).toUtf8(), TarvSysTray::kTipLength - narrow.size()));
    std::memset(tip, ' ', TarvSysTray::kTipLength);
    std::memcpy(tip, narrow.constData(), static_cast<std::size_t>(narrow.size()));
}

// The 64 bytes back as the 64-character field: fewer characters than bytes are made up with blanks.
QString fromNarrow(const char *tip) {
    QString field = QString::fromUtf8(tip, TarvSysTray::kTipLength).left(TarvSysTray::kTipLength);
    field.append(QString(TarvSysTray::kTipLength - field.size(), u' '));
    return field;
}

} // namespace

TarvSysTray *TarvSysTray::create() {
    return new TarvSysTray;
}

int TarvSysTray::liveObjects() {
    return g_liveObjects;
}

TarvSysTray::TarvSysTray() {
    // Creation: 480 x 480 twips, bDblClick false, the timer disabled.
    m_window = new ControlWindow;
    m_window->setObjectName(tarv::kClassName);
    MouseEventTimer = new QTimer(m_window);
    MouseEventTimer->setInterval(kTimerIntervalMs);
    QObject::connect(MouseEventTimer, &QTimer::timeout, m_window, [this] { MouseEventTimer_Timer(); });
    bDblClick = false;
}

TarvSysTray::~TarvSysTray() {
    // Termination: the delete action removes the icon, stops the timer and undoes the hook.
    Icone_Notify(2);
    for (auto &[cookie, sink] : m_sinks)
        sink->Release();
    m_sinks.clear();
    if (m_window) {
        if (MouseEventTimer)
            MouseEventTimer->disconnect();
        // Inside a tick the timer's signal is still being emitted: its window goes once it has returned.
        if (m_inTick)
            m_window->deleteLater();
        else
            delete m_window.data();
    }
}

com::HRESULT TarvSysTray::QueryInterface(const QUuid &iid, void **object) {
    if (!object)
        return com::E_POINTER;
    if (iid == com::IID_IUnknown || iid == com::IID_IDispatch || iid == tarv::IID__TarvSysTray)
        *object = static_cast<com::IDispatch *>(this);
    else if (iid == com::IID_IComEventSource)
        *object = static_cast<com::IComEventSource *>(this);
    else if (iid == com::IID_IComControl)
        *object = static_cast<com::IComControl *>(this);
    else {
        *object = nullptr;
        return com::E_NOINTERFACE;
    }
    AddRef();
    return com::S_OK;
}

std::uint32_t TarvSysTray::AddRef() {
    return ++m_references;
}

std::uint32_t TarvSysTray::Release() {
    const std::uint32_t left = --m_references;
    if (left == 0) {
        if (m_inTick)
            m_releasedInTick = true;
        else
            delete this;
    }
    return left;
}

com::HRESULT TarvSysTray::Invoke(com::DISPID member, com::InvokeKind kind,
                                 const std::vector<com::Variant> &arguments, com::Variant *result) {
    using com::InvokeKind;
    const bool put = kind == InvokeKind::PropertyPut;
    if (put && arguments.size() != 1)
        return com::DISP_E_BADPARAMCOUNT;
    switch (member) {
    case tarv::DISPID_Icon:
        if (put) {
            const auto *value = std::get_if<std::int32_t>(&arguments[0]);
            if (!value)
                return com::DISP_E_TYPEMISMATCH;
            setIcon(*value);
            return com::S_OK;
        }
        if (kind != InvokeKind::PropertyGet)
            return com::DISP_E_MEMBERNOTFOUND;
        if (result)
            *result = Icon();
        return com::S_OK;
    case tarv::DISPID_Caption:
        if (put) {
            const auto *value = std::get_if<QString>(&arguments[0]);
            if (!value)
                return com::DISP_E_TYPEMISMATCH;
            setCaption(*value);
            return com::S_OK;
        }
        if (kind != InvokeKind::PropertyGet)
            return com::DISP_E_MEMBERNOTFOUND;
        if (result)
            *result = Caption();
        return com::S_OK;
    case tarv::DISPID_Icone_Add:
    case tarv::DISPID_Icone_Modify:
    case tarv::DISPID_Icone_Delete:
        if (kind != InvokeKind::Method)
            return com::DISP_E_MEMBERNOTFOUND;
        if (!arguments.empty())
            return com::DISP_E_BADPARAMCOUNT;
        Icone_Notify(member - tarv::DISPID_Icone_Add);
        if (result)
            *result = std::monostate{};
        return com::S_OK;
    default:
        return com::DISP_E_MEMBERNOTFOUND;
    }
}

com::HRESULT TarvSysTray::Advise(const QUuid &eventIid, com::IDispatch *sink, std::uint32_t *cookie) {
    if (!sink || !cookie)
        return com::E_POINTER;
    if (eventIid != tarv::DIID___TarvSysTray)
        return com::CONNECT_E_CANNOTCONNECT;
    sink->AddRef();
    *cookie = m_nextCookie++;
    m_sinks.emplace(*cookie, sink);
    return com::S_OK;
}

com::HRESULT TarvSysTray::Unadvise(std::uint32_t cookie) {
    const auto it = m_sinks.find(cookie);
    if (it == m_sinks.end())
        return com::CONNECT_E_NOCONNECTION;
    com::IDispatch *sink = it->second;
    m_sinks.erase(it);
    sink->Release();
    return com::S_OK;
}

com::HRESULT TarvSysTray::SetClientSite(QWidget *hostWindow, bool userMode) {
    if (!m_window)
        return com::E_FAIL;
    m_window->setParent(hostWindow);
    // Invisible at run time, though its window exists; a picture in a designer.
    m_window->setVisible(!userMode);
    return com::S_OK;
}

com::HRESULT TarvSysTray::Close() {
    Icone_Notify(2);
    if (m_window) {
        m_window->hide();
        m_window->setParent(nullptr);
    }
    return com::S_OK;
}

com::HRESULT TarvSysTray::SetExtent(std::int32_t widthTwips, std::int32_t heightTwips) {
    if (!m_window)
        return com::E_FAIL;
    m_window->resize(mesures::px(widthTwips), mesures::px(heightTwips));
    // A hidden window hears of its size only when shown: snap it back here as well.
    m_window->resize(kSizePixels, kSizePixels);
    return com::S_OK;
}

com::HRESULT TarvSysTray::GetExtent(std::int32_t *widthTwips, std::int32_t *heightTwips) {
    if (!widthTwips || !heightTwips)
        return com::E_POINTER;
    if (!m_window)
        return com::E_FAIL;
    *widthTwips = mesures::twipsDePixels(m_window->width());
    *heightTwips = mesures::twipsDePixels(m_window->height());
    return com::S_OK;
}

QWidget *TarvSysTray::Window() {
    return m_window;
}

QString TarvSysTray::Caption() const {
    const int nul = nidTray.szTip.indexOf(QChar(0));
    return nul < 0 ? nidTray.szTip : nidTray.szTip.left(nul);
}

void TarvSysTray::setCaption(const QString &caption) {
    QString field = caption.left(kTipLength - 1);
    field.append(QChar(0));
    field.append(QString(kTipLength - field.size(), u' '));
    nidTray.szTip = field;
}

void TarvSysTray::Icone_Notify(int iAction) {
    win::DWORD message = 0;
    switch (iAction) {
    case 0:
        nidTray.uID = nidTray.hIcon;
        nidTray.uFlags = kFlags;
        nidTray.uCallbackMessage = SysTrayMod::kCallbackMessage;
        nidTray.hWnd = win::HandleFromWindow(m_window);
        nidTray.cbSize = kRecordSize;
        message = win::NIM_ADD;
        break;
    case 1:
        message = win::NIM_MODIFY;
        break;
    case 2:
        message = win::NIM_DELETE;
        break;
    default:
        return;
    }

    // The record goes to the shell in its narrow form and comes back from it.
    win::NOTIFYICONDATAA narrow{};
    narrow.cbSize = nidTray.cbSize;
    narrow.hWnd = nidTray.hWnd;
    narrow.uID = nidTray.uID;
    narrow.uFlags = nidTray.uFlags;
    narrow.uCallbackMessage = nidTray.uCallbackMessage;
    narrow.hIcon = nidTray.hIcon;
    toNarrow(nidTray.szTip, narrow.szTip);
    win::Shell_NotifyIconA(message, &narrow);
    nidTray.szTip = fromNarrow(narrow.szTip);

    switch (iAction) {
    case 0:
        SysTrayMod::HookWindow(nidTray.hWnd);
        if (MouseEventTimer)
            MouseEventTimer->start();
        break;
    case 2:
        if (MouseEventTimer)
            MouseEventTimer->stop();
        SysTrayMod::UnhookWindow();
        break;
    default:
        break;
    }
}

void TarvSysTray::MouseEventTimer_Timer() {
    SysTrayMod::State &module = SysTrayMod::state();
    if (module.lPendingMsg == 0)
        return;
    // A handler may release the control: it stays whole until the tick is over.
    m_inTick = true;
    const auto release = [this](std::int32_t button) {
        raiseEvent(tarv::DISPID_MouseUp, button);
        if (!bDblClick)
            raiseEvent(tarv::DISPID_Click, button);
        else
            bDblClick = false;
    };
    switch (module.lPendingMsg) {
    case win::WM_LBUTTONDOWN:
        raiseEvent(tarv::DISPID_MouseDown, 0);
        break;
    case win::WM_LBUTTONUP:
        release(0);
        break;
    case win::WM_LBUTTONDBLCLK:
        raiseEvent(tarv::DISPID_DblClick, 0);
        bDblClick = true;
        break;
    case win::WM_RBUTTONDOWN:
        raiseEvent(tarv::DISPID_MouseDown, 1);
        break;
    case win::WM_RBUTTONUP:
        release(1);
        break;
    case win::WM_RBUTTONDBLCLK:
        raiseEvent(tarv::DISPID_DblClick, 1);
        bDblClick = true;
        break;
    case win::WM_MBUTTONDOWN:
        raiseEvent(tarv::DISPID_MouseDown, 2);
        break;
    case win::WM_MBUTTONUP:
        release(2);
        break;
    case win::WM_MBUTTONDBLCLK:
        raiseEvent(tarv::DISPID_DblClick, 2);
        bDblClick = true;
        break;
    default:
        break;
    }
    module.lPendingMsg = 0;
    if (m_releasedInTick) {
        delete this;
        return;
    }
    m_inTick = false;
}

void TarvSysTray::raiseEvent(com::DISPID event, std::int32_t button) {
    // A copy: a handler may unadvise.
    std::vector<com::IDispatch *> sinks;
    for (const auto &[cookie, sink] : m_sinks) {
        sink->AddRef();
        sinks.push_back(sink);
    }
    for (com::IDispatch *sink : sinks) {
        sink->Invoke(event, com::InvokeKind::Method, {com::Variant(button)}, nullptr);
        sink->Release();
    }
}
