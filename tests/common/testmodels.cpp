/*
 * Builds a model folder through the fixture cache by running the generator in the build folder
 * named by the environment, with the caller's options appended after the fixed net and output
 * options.
 */
#include "common/testmodels.h"

#include "common/testmedia.h"

namespace TestModels {

QString make(const QString &name, const QStringList &options)
{
    const QString tool = qEnvironmentVariable("MIRELUNE_BUILD_DIR")
                         + QStringLiteral("/tools/modelgen/mirelune-modelgen");
    return TestMedia::make(name, tool,
                           QStringList{QStringLiteral("--net"), QStringLiteral("all"),
                                       QStringLiteral("--out"), QStringLiteral("{out}")}
                               + options);
}

} // namespace TestModels
