// Decoder choice: NVIDIA ("cuda"), Intel Quick Sync ("qsv") or software
// ("soft"), kept as one line in DecodeType.txt.
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class DecodeDialog;
}
namespace kvplatform {
class SystemInfo;
}
class TypeBar;

class DecodeDialog : public QDialog {
    Q_OBJECT

public:
    explicit DecodeDialog(QWidget* parent = nullptr);
    ~DecodeDialog() override;

    // Replaces where the machine's facts come from (tests).
    void setSystemInfo(std::unique_ptr<kvplatform::SystemInfo> info);

    void readCpuName();
    void detectGpu();
    void loadDecodeType();
    void saveDecodeType();
    // Software decoding chosen and stored (the headset renderer takes
    // planar pictures from memory).
    void chooseSoftware();

    // Start-up intake of DecodeType.txt: the decoder name and the line the
    // window keeps, rewriting legacy lines (and everything without CUDA, to
    // "qsv"). `opened` is false when the file could not be opened.
    struct Intake {
        bool opened = false;
        QString decoder;  // "cuda", "qsv" or "soft"
        QString line;     // "Decode_CUDA=..." or empty for an unknown line
    };
    static Intake intakeDecodeType(bool cudaUsable);

    Ui::DecodeDialog* ui;
    QString decode_line_;
    bool is_supportCUDA_;
    TypeBar* typeBar;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyCudaProbe();

    std::unique_ptr<kvplatform::SystemInfo> systemInfo;
};
