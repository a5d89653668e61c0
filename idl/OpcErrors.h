// Result codes of OPC Data Access 2.0 servers (FACILITY_ITF). Included by the
// header generated from OpcDa.idl.
#ifndef OPC_ERRORS_H
#define OPC_ERRORS_H

#define OPC_E_INVALIDHANDLE ((HRESULT)0xC0040001L)
#define OPC_E_BADTYPE ((HRESULT)0xC0040004L)
#define OPC_E_PUBLIC ((HRESULT)0xC0040005L)
#define OPC_E_BADRIGHTS ((HRESULT)0xC0040006L)
#define OPC_E_UNKNOWNITEMID ((HRESULT)0xC0040007L)
#define OPC_E_INVALIDITEMID ((HRESULT)0xC0040008L)
#define OPC_E_INVALIDFILTER ((HRESULT)0xC0040009L)
#define OPC_E_UNKNOWNPATH ((HRESULT)0xC004000AL)
#define OPC_E_RANGE ((HRESULT)0xC004000BL)
#define OPC_E_DUPLICATENAME ((HRESULT)0xC004000CL)
#define OPC_E_INVALIDCONFIGFILE ((HRESULT)0xC0040010L)
#define OPC_E_NOTFOUND ((HRESULT)0xC0040011L)
#define OPC_E_INVALID_PID ((HRESULT)0xC0040203L)

// Success codes: the call did what was asked, with a remark.
#define OPC_S_UNSUPPORTEDRATE ((HRESULT)0x0004000DL)  // the update rate was revised
#define OPC_S_CLAMP ((HRESULT)0x0004000EL)            // the written value was clamped
#define OPC_S_INUSE ((HRESULT)0x0004000FL)            // the group is still referenced

#endif
