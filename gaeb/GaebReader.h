#pragma once
// Opening a GAEB file: the format is decided by the file's first bytes only,
// never by its name.
#include "GaebModel.h"

#include <QString>
#include <memory>

// Reads the file as GAEB 2000 or GAEB DA XML. Throws EGaebError for GAEB 90
// and unknown files, and passes on the readers' and file errors.
std::unique_ptr<TGaebDoc> OpenGaebFile(const QString &fileName);

// The format the first bytes of a file announce: gfP2000, gfXml, or
// gfUnknown with the refusal message in refusal.
TGaebFileFormat DetectGaebFormat(const QByteArray &head, QString *refusal = nullptr);
