import { logger } from '@core';
import { InfluxDBConnector } from './influxdb';
import { IoTDBConnector } from './iotdb';
import { ObjectStorageConnector } from './objectStorage';
import type { Connector } from './types';

export class ConnectorRegistry {
  private static shared: ConnectorRegistry | undefined;
  private readonly connectors = new Map<string, Connector>();

  static getInstance(): ConnectorRegistry {
    if (!ConnectorRegistry.shared) {
      ConnectorRegistry.shared = new ConnectorRegistry();
      ConnectorRegistry.shared.reload();
    }
    return ConnectorRegistry.shared;
  }

  register(connector: Connector): void {
    this.connectors.set(connector.type, connector);
  }

  get(type: string): Connector | undefined {
    return this.connectors.get(type);
  }

  getAll(): Connector[] {
    return [...this.connectors.values()];
  }

  getTypes(): string[] {
    return [...this.connectors.keys()];
  }

  createConnector(type: string): Connector | undefined {
    const connector = this.connectors.get(type);
    if (!connector) logger.error(`Unknown connector type: ${type}`);
    return connector;
  }

  hasConnector(type: string): boolean {
    return this.connectors.has(type);
  }

  clear(): void {
    this.connectors.clear();
  }

  reload(): void {
    this.clear();
    this.register(new InfluxDBConnector());
    this.register(new IoTDBConnector());
    this.register(new ObjectStorageConnector());
  }
}

export const connectorRegistry = (): ConnectorRegistry => ConnectorRegistry.getInstance();
