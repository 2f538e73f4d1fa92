// scripts/check_translations.sh, run on a small tree: the library's Tr context, the
// German translation of the real tree and one source file.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Each data row becomes the one line inside the namespace of a generated src/gui/panel.cpp, and
// the row's status and text are compared with what the script returns and prints.
class TestTranslationCheck : public QObject {
    Q_OBJECT

  private slots:
    void check_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("marked and translated")
            << "void f(QLabel* l) { l->setText(Tr::tr(\"Cancel\")); }" << 0 << "every text marked";
        QTest::newRow("bare literal") << "void f(QLabel* l) { l->setText(QStringLiteral(\"Hello there\")); }"
                                      << 1 << "src/gui/panel.cpp:4:";
        QTest::newRow("bare literal in a message box")
            << "void f() { show_message(QMessageBox::Warning, QStringLiteral(\"Oops\"), text); }" << 1
            << "src/gui/panel.cpp:4:";
        QTest::newRow("marked, no German")
            << "void f(QLabel* l) { l->setText(Tr::tr(\"A text nobody translated\")); }" << 1
            << "pelmora::Gui: A text nobody translated";
    }
    void check() {
        QFETCH(QString, source);
        QFETCH(int, status);
        QFETCH(QString, said);
        QTemporaryDir root;
        // tr.h and the German file come from the real source tree, so the first row holds only
        // while "Cancel" is translated there, and the last only while its sentence is not.
        const QString repo = QStringLiteral(PELMORA_SOURCE_DIR);
        QVERIFY(QDir(root.path()).mkpath("src/gui") && QDir(root.path()).mkpath("translations"));
        QVERIFY(QFile::copy(repo + "/src/gui/tr.h", root.filePath("src/gui/tr.h")));
        QVERIFY(
            QFile::copy(repo + "/translations/pelmora_de.ts", root.filePath("translations/pelmora_de.ts")));
        QFile file(root.filePath("src/gui/panel.cpp"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#include \"gui/tr.h\"\n\nnamespace pelmora {\n" + source.toUtf8() + "\n}\n");
        file.close();

        QProcess check;
        // Both output streams are merged, so `said` may arrive on either.
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start("bash", {repo + "/scripts/check_translations.sh", root.path()});
        QVERIFY(check.waitForFinished(120000));
        const QString output = QString::fromUtf8(check.readAll());
        QCOMPARE(check.exitStatus(), QProcess::NormalExit);
        // QVERIFY2 instead of QCOMPARE: a wrong status then shows the script's whole output, not
        // just two numbers.
        QVERIFY2(check.exitCode() == status, qPrintable(output));
        QVERIFY2(output.contains(said), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestTranslationCheck)
#include "tst_translation_check.moc"
