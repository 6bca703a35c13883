/*
 * Builds the objects that read and write TQF analyses, either in-process through TQFObjectFactory
 * or through a factory taken from a plug-in shared library. Every Create method runs its
 * construction inside QADOGuard via Created and returns a raw pointer. CreateAnalysisWrite stores
 * the time base that CreateAnalysisMetaInfo and CreateSpectrumCondition later pass to their
 * objects, so it has to be called before them. The plug-in path loads the library once per process
 * under a mutex and resolves four exported functions. It then wraps the plug-in's factory in a
 * shared pointer whose deleter is the plug-in's own delete function.
 */
#include "tqflib/TqfObjectFactory.h"

#include "calibration/ICalibrationTransformatorFactory.h"
#include "platform/Platform.h"
#include "qadodef/QADOException.h"
#include "qadodef/QADOLog.h"
#include "qadogeneric/InternalTransformatorRegistry.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

namespace KVRA::QADO::TQF {

namespace {

constexpr const char* kSource = "createtqfobjectfactoryfactory";

template <class Make>
auto Created(Make make)
{
    return QADOGuard(make);
}

// The plug-in library, once loaded, stays loaded for the rest of the run.
struct PluginHolder {
    std::mutex mutex;
    void* handle = nullptr;
};

// The holder is a function-local static, so it is built on first use and its construction is
// thread-safe; its mutex guards the handle for all callers of LoadPelnoFactory.
PluginHolder& Holder()
{
    static PluginHolder holder;
    return holder;
}

using InitFunction = void (*)();
using RegisterFunction = void (*)(kvra::calibration::ICalibrationTransformatorFactorySerializationPtr*);
using CreateFunction = ITQFObjectFactory* (*)(const std::string*);
using DeleteFunction = void (*)(ITQFObjectFactory*);

}  // namespace

WRITE::IAnalysis* TQFObjectFactory::CreateAnalysisWrite(const std::string& path, const std::int32_t* timeBase)
{
    return Created([&]() -> WRITE::IAnalysis* {
        // A null time base is stored as 0, and the value stays in the factory for the later Create
        // calls that read m_timeBase.
        m_timeBase = timeBase != nullptr ? *timeBase : 0;
        return new CAnalysisWriteImpl(0, path, "analysis", 0);
    });
}

READ::IAnalysis* TQFObjectFactory::CreateAnalysisRead(const std::string& path)
{
    return Created([&]() -> READ::IAnalysis* { return new CAnalysisReadImpl(path); });
}

WRITE::IAnalysis* TQFObjectFactory::OpenAnalysisAppend()
{
    return Created([]() -> WRITE::IAnalysis* {
        // The lambda always throws, so this method never builds an object; what the caller gets
        // depends on how QADOGuard handles the exception.
        throw CQADOFactoryException(259, kSource, 75, "append not supported for TQF-FS");
    });
}

WRITE::IInstrumentInfo* TQFObjectFactory::CreateInstrumentInfo()
{
    return Created([] { return static_cast<WRITE::IInstrumentInfo*>(new CInstrumentInfoImpl()); });
}

WRITE::IAnalysisCondition* TQFObjectFactory::CreateAnalysisCondition()
{
    return Created([] { return static_cast<WRITE::IAnalysisCondition*>(new CAnalysisConditionImpl()); });
}

WRITE::IAnalysisMetaInfo* TQFObjectFactory::CreateAnalysisMetaInfo()
{
    return Created([this] {
        return static_cast<WRITE::IAnalysisMetaInfo*>(new CAnalysisMetaInfoImpl(static_cast<std::uint32_t>(m_timeBase)));
    });
}

WRITE::ISegmentCondition* TQFObjectFactory::CreateSegmentCondition()
{
    return Created([] { return static_cast<WRITE::ISegmentCondition*>(new CSegmentConditionImpl()); });
}

WRITE::ISpectrumCondition* TQFObjectFactory::CreateSpectrumCondition()
{
    return Created([this] { return static_cast<WRITE::ISpectrumCondition*>(new CSpectrumConditionImpl(m_timeBase)); });
}

WRITE::IScanSpectrum* TQFObjectFactory::CreateScanSpectrum()
{
    return Created([] { return static_cast<WRITE::IScanSpectrum*>(new CScanSpectrumImpl()); });
}

WRITE::ILineSpectrum* TQFObjectFactory::CreateLineSpectrum(std::int32_t lineType)
{
    return Created([lineType] { return static_cast<WRITE::ILineSpectrum*>(new CLineSpectrumImpl(lineType)); });
}

WRITE::IExtension* TQFObjectFactory::CreateExtensionData()
{
    return Created([] { return static_cast<WRITE::IExtension*>(new CExtensionDataImpl()); });
}

WRITE::IExternalWriteHandler* TQFObjectFactory::CreateExternalWriteHandler()
{
    return Created([] { return static_cast<WRITE::IExternalWriteHandler*>(new CExternalWriteHandler()); });
}

WRITE::IExternalSizeHandler* TQFObjectFactory::CreateExternalSizeHandler()
{
    return Created([] { return static_cast<WRITE::IExternalSizeHandler*>(new CExternalSizeHandler()); });
}

ITQFObjectFactoryPtr CreateTqfObjectFactory(std::int32_t kind)
{
    // Kind 16 builds the in-process factory, kind 4096 loads the plug-in from its default path,
    // and any other kind throws.
    switch (kind) {
    case 16:
        return std::make_shared<TQFObjectFactory>();
    case 4096:
        return LoadPelnoFactory();
    default:
        throw CQADOFactoryException(55, kSource, 139, "CreateTqfObjectFactory");
    }
}

ITQFObjectFactoryPtr LoadPelnoFactory(const std::string& libraryPath)
{
    // An empty path means the library next to the running executable.
    const std::string path =
        libraryPath.empty() ? (platform::ExecutableDirectory() / "TqfPelno.so").string() : libraryPath;
    void* handle = nullptr;
    {
        std::lock_guard lock(Holder().mutex);
        // Only the first successful load opens a library; later calls reuse that handle even when
        // they pass a different path.
        if (Holder().handle == nullptr) {
            Holder().handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (Holder().handle == nullptr) {
                // dlerror can return null, in which case the message ends right after the
                // error-code text.
                const char* error = ::dlerror();
                throw std::runtime_error(std::string("CreateTqfObjectFactory, DLL not loaded") + "\nLoading dll " +
                                         path + " failed with system error code " + (error != nullptr ? error : ""));
            }
        }
        handle = Holder().handle;
    }
    // Symbols are resolved outside the lock because the handle no longer changes once it has been
    // set.
    const auto init = reinterpret_cast<InitFunction>(::dlsym(handle, "InitAssemblyResolve"));
    const auto create = reinterpret_cast<CreateFunction>(::dlsym(handle, "CreateTQFPelnoFactory"));
    const auto destroy = reinterpret_cast<DeleteFunction>(::dlsym(handle, "DeleteTQFPelnoFactory"));
    const auto registration = reinterpret_cast<RegisterFunction>(::dlsym(handle, "RegisterTQFTransformatorFactory"));
    if (init == nullptr) {
        throw CQADOFactoryException(48, kSource, 173, "CreateTqfObjectFactory, InitAssemblyResolveFunction");
    }
    if (create == nullptr) {
        throw CQADOFactoryException(48, kSource, 176, "CreateTqfObjectFactory, CreateFunction");
    }
    if (destroy == nullptr) {
        throw CQADOFactoryException(48, kSource, 179, "CreateTqfObjectFactory, DeleteFunction");
    }
    if (registration == nullptr) {
        throw CQADOFactoryException(48, kSource, 182, "CreateTqfObjectFactory, RegisterCalibrationTransformation");
    }
    // Initialisation and transformator registration run on every call, before the factory is
    // created, so the plug-in gets the internal calibration registry first.
    init();
    auto serialization = InternalTransformatorRegistry::GetFactory();
    registration(&serialization);
    // Left empty when no compressor is selected or the selected GUID is nil; otherwise its string
    // form is passed to the plug-in's create function.
    std::string compressor;
    KVRA::ZTL::GENERIC::CGuid selected;
    if (CompressorManager::Instance().GetSelectedGuid(selected) && !selected.IsNil()) {
        compressor = selected.ToString();
    }
    // The plug-in's delete function becomes the deleter, so the factory is destroyed by the
    // library that created it.
    return ITQFObjectFactoryPtr(create(&compressor), destroy);
}

}  // namespace KVRA::QADO::TQF
