// ctest: PROPERTIES TIMEOUT 300
// Trained weights reach the units only through the model tool: PyTorch networks with
// random weights are exported by tools/train through mirelune-modelgen, read back, and
// must answer as OpenCV dnn answers on the written files; weights files that do not fit
// the topology are refused whole.
#include "common/testmedia.h"

#include <QtTest>

#include <cstdint>

namespace {

QString modelgen()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + "/tools/modelgen/mirelune-modelgen";
}


// One weights-file record: layer, blob index, shape, data filled with `value`.
QByteArray record(const QByteArray &layer, uint32_t index, const QVector<int64_t> &shape,
                  float value)
{
    QByteArray r;
    auto put = [&r](const void *p, int n) { r.append(static_cast<const char *>(p), n); };
    const uint32_t length = uint32_t(layer.size()), dims = uint32_t(shape.size());
    put(&length, 4);
    r += layer;
    put(&index, 4);
    put(&dims, 4);
    int64_t count = 1;
    for (int64_t d : shape) {
        put(&d, 8);
        count *= d;
    }
    for (int64_t i = 0; i < count; ++i)
        put(&value, 4);
    return r;
}

} // namespace

class TestTrainExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pytorchMatchesOpenCv_data();
    void pytorchMatchesOpenCv();
    void badWeightsAreRefused_data();
    void badWeightsAreRefused();

private:
    bool havePython_ = false;
    QTemporaryDir models_;
    QByteArray checked_; // what the check printed for the four networks
};

// One run of the check for all four networks: PyTorch starts once.
void TestTrainExport::initTestCase()
{
    havePython_ = TestMedia::run("/usr/bin/python3", {"-c", "import torch, cv2"}) == 0;
    if (!havePython_)
        return;
    QByteArray err;
    TestMedia::run("/usr/bin/python3",
                   {qEnvironmentVariable("MIRELUNE_SOURCE_DIR") + "/tools/train/check.py",
                    "--net", "all", "--models", models_.path(), "--modelgen", modelgen(),
                    "--random", "5", "--windows", "2"},
                   &checked_, &err);
    checked_ += err;
}

void TestTrainExport::pytorchMatchesOpenCv_data()
{
    QTest::addColumn<QString>("net");
    QTest::addRow("the wind network, with a plain final filter") << "gustwane";
    QTest::addRow("the pop network, whose output adds the residual sum") << "plosivex";
    QTest::addRow("the rustle network") << "clothmute";
    QTest::addRow("the echo network, with batch statistics and scales") << "reverbane_ai";
}

void TestTrainExport::pytorchMatchesOpenCv()
{
    QFETCH(QString, net);
    if (!havePython_)
        QSKIP("needs python3-torch and python3-opencv (scripts/install-deps.sh --train)");
    // The check itself holds the bar: every blob read back bit for bit, and PyTorch and
    // OpenCV within 1e-4 of the output peak (float summation order differs).
    QVERIFY2(checked_.contains((net + ": ok\n").toUtf8()), checked_.constData());
    QVERIFY(QFile::exists(models_.filePath(net + "/model.caffemodel")));
}

void TestTrainExport::badWeightsAreRefused_data()
{
    QTest::addColumn<QByteArray>("weights");
    const QByteArray magic("MLWT");
    QTest::addRow("not a weights file") << QByteArray("caffe");
    QTest::addRow("a blob in the wrong shape")
        << magic + record("conv_final", 0, {1, 1, 1, 17}, 1.0f);
    QTest::addRow("a layer that the network does not have")
        << magic + record("conv_enc9", 0, {1, 1, 1, 17}, 1.0f);
    QTest::addRow("one blob given, the others missing")
        << magic + record("conv_final", 0, {1, 1, 1, 63}, 1.0f);
    QTest::addRow("a record cut short")
        << magic + record("conv_final", 0, {1, 1, 1, 63}, 1.0f).left(40);
}

void TestTrainExport::badWeightsAreRefused()
{
    QFETCH(QByteArray, weights);
    QTemporaryDir dir;
    QFile file(dir.filePath("gustwane.weights"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(weights);
    file.close();
    QByteArray err;
    const int code = TestMedia::run(modelgen(), {"--net", "gustwane", "--weights", dir.path(),
                                                 "--out", dir.filePath("out")},
                                    nullptr, &err);
    QCOMPARE(code, 1);
    QVERIFY2(err.contains("gustwane.weights"), err.constData());
    QVERIFY(!QFile::exists(dir.filePath("out/model.caffemodel")));
}

QTEST_GUILESS_MAIN(TestTrainExport)
#include "tst_trainexport.moc"
