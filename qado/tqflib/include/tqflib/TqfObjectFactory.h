#pragma once
// The container library's object factory: every container object is made by a factory and handed back to it
// when released (TqfObjectDeleter). Kind 16 is the in-process factory, kind 4096 the factory of the optional
// plug-in library "TqfPelno.so".

#include "tqflib/TqfAnalysisReader.h"
#include "tqflib/TqfAnalysisWriter.h"
#include "tqflib/TqfExternalWrite.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KVRA::QADO::TQF {

class ITQFObjectFactory {
public:
    virtual ~ITQFObjectFactory() = default;
    /// Remembers the time base (new spectrum conditions receive it) and creates the analysis writer.
    virtual WRITE::IAnalysis* CreateAnalysisWrite(const std::string& path, const std::int32_t* timeBase) = 0;
    /// Raises CQADOFactoryException 259 "append not supported for TQF-FS".
    virtual WRITE::IAnalysis* OpenAnalysisAppend() = 0;
    virtual void Release(WRITE::IExternalSizeHandler* object) = 0;
    virtual void Release(WRITE::IExternalWriteHandler* object) = 0;
    virtual void Release(WRITE::IExtension* object) = 0;
    virtual void Release(WRITE::ILineSpectrum* object) = 0;
    virtual void Release(WRITE::IScanSpectrum* object) = 0;
    virtual void Release(WRITE::ISpectrumCondition* object) = 0;
    virtual void Release(WRITE::ISegmentCondition* object) = 0;
    virtual void Release(WRITE::IAnalysisMetaInfo* object) = 0;
    virtual void Release(WRITE::IAnalysisCondition* object) = 0;
    virtual void Release(WRITE::IInstrumentInfo* object) = 0;
    virtual void Release(READ::IAnalysis* object) = 0;
    virtual void Release(WRITE::IAnalysis* object) = 0;
    /// A new reader of the analysis in `path` (Release(READ::IAnalysis*) gives it back).
    virtual READ::IAnalysis* CreateAnalysisRead(const std::string& path) = 0;
    virtual WRITE::IInstrumentInfo* CreateInstrumentInfo() = 0;
    virtual WRITE::IAnalysisCondition* CreateAnalysisCondition() = 0;
    virtual WRITE::IAnalysisMetaInfo* CreateAnalysisMetaInfo() = 0;
    virtual WRITE::ISegmentCondition* CreateSegmentCondition() = 0;
    virtual WRITE::ISpectrumCondition* CreateSpectrumCondition() = 0;
    virtual WRITE::IScanSpectrum* CreateScanSpectrum() = 0;
    /// A line type other than 16, 256 or 4096 raises code 256 "invalid line spectrum type".
    virtual WRITE::ILineSpectrum* CreateLineSpectrum(std::int32_t lineType) = 0;
    virtual WRITE::ILineSpectrum* CreateLineSpectrum() = 0;
    virtual WRITE::IExtension* CreateExtensionData() = 0;
    virtual WRITE::IExternalWriteHandler* CreateExternalWriteHandler() = 0;
    virtual WRITE::IExternalSizeHandler* CreateExternalSizeHandler() = 0;
};

using ITQFObjectFactoryPtr = std::shared_ptr<ITQFObjectFactory>;

class TQFObjectFactory : public ITQFObjectFactory {
public:
    WRITE::IAnalysis* CreateAnalysisWrite(const std::string& path, const std::int32_t* timeBase) override;
    WRITE::IAnalysis* OpenAnalysisAppend() override;
    void Release(WRITE::IExternalSizeHandler* object) override { delete object; }
    void Release(WRITE::IExternalWriteHandler* object) override { delete object; }
    void Release(WRITE::IExtension* object) override { delete object; }
    void Release(WRITE::ILineSpectrum* object) override { delete object; }
    void Release(WRITE::IScanSpectrum* object) override { delete object; }
    void Release(WRITE::ISpectrumCondition* object) override { delete object; }
    void Release(WRITE::ISegmentCondition* object) override { delete object; }
    void Release(WRITE::IAnalysisMetaInfo* object) override { delete object; }
    void Release(WRITE::IAnalysisCondition* object) override { delete object; }
    void Release(WRITE::IInstrumentInfo* object) override { delete object; }
    void Release(READ::IAnalysis* object) override { delete object; }
    void Release(WRITE::IAnalysis* object) override { delete object; }
    READ::IAnalysis* CreateAnalysisRead(const std::string& path) override;
    WRITE::IInstrumentInfo* CreateInstrumentInfo() override;
    WRITE::IAnalysisCondition* CreateAnalysisCondition() override;
    WRITE::IAnalysisMetaInfo* CreateAnalysisMetaInfo() override;
    WRITE::ISegmentCondition* CreateSegmentCondition() override;
    WRITE::ISpectrumCondition* CreateSpectrumCondition() override;
    WRITE::IScanSpectrum* CreateScanSpectrum() override;
    WRITE::ILineSpectrum* CreateLineSpectrum(std::int32_t lineType) override;
    WRITE::ILineSpectrum* CreateLineSpectrum() override { return CreateLineSpectrum(kLineDoubleDouble); }
    WRITE::IExtension* CreateExtensionData() override;
    WRITE::IExternalWriteHandler* CreateExternalWriteHandler() override;
    WRITE::IExternalSizeHandler* CreateExternalSizeHandler() override;

private:
    std::int32_t m_timeBase = 0;
};

/// Hands an object back to the factory that made it; holds the factory as long as the object lives.
template <class T>
class TqfObjectDeleter {
public:
    explicit TqfObjectDeleter(ITQFObjectFactoryPtr factory) : m_factory(std::move(factory)) {}
    void operator()(T* object) const
    {
        if (m_factory) {
            m_factory->Release(object);
        }
    }

private:
    ITQFObjectFactoryPtr m_factory;
};

/// A shared object made by `factory`, released through it.
template <class T>
std::shared_ptr<T> MakeShared(const ITQFObjectFactoryPtr& factory, T* object)
{
    return std::shared_ptr<T>(object, TqfObjectDeleter<T>(factory));
}

/// Kind 16: a new in-process factory; 4096: the plug-in library's factory (LoadPelnoFactory); any other kind
/// raises CQADOFactoryException 55 "CreateTqfObjectFactory".
ITQFObjectFactoryPtr CreateTqfObjectFactory(std::int32_t kind);

/// The factory of the plug-in library, loaded by absolute path (by default "TqfPelno.so" in the executable's
/// directory) and kept loaded. A library that does not load raises std::runtime_error "CreateTqfObjectFactory, DLL
/// not loaded\nLoading dll <path> failed with system error code <text>" (a later call tries again); a missing
/// export raises CQADOFactoryException 48 before any export is called.
ITQFObjectFactoryPtr LoadPelnoFactory(const std::string& libraryPath = std::string());

}  // namespace KVRA::QADO::TQF
